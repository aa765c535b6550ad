"""The risky moments of the main window under a window manager (openbox on Xvfb) with real
input: the first start on an empty data folder, files dropped from another program, the
question on close, a stop request while a box is open, and a tray host that starts after the
program. Results are read back with tovrik-cli and --trace-messages."""
import json
import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
import gui_harness as gh  # noqa: E402

SAVE_QUESTION = "message: Tovrik: OK to Save changes made to GBA?"
DROPPED_LINE = "Tovrik: the changes to the cartridge's cheat list were not written to the cartridge"
MULTIBOOT_ADDRESS = 0x02000000
SOURCE_PLACE = (760, 600)  # the drag source, below and right of the window
CARTRIDGE_PANE = (362 + 117, 106 + 111)  # the centre of the cartridge pane in the window's picture
PC_PANE = (26 + 126, 106 + 111)


def game_bytes(size):
    return bytes((i * 7 + (i >> 8)) & 0xFF for i in range(size))


class UnderAWindowManager(gh.WindowManagerCase):
    def setUp(self):
        super().setUp()
        self.source = None
        self.extra = []

    def tearDown(self):
        for process in ([self.source] if self.source else []) + self.extra:
            process.stop()
        super().tearDown()

    def console_memory(self, address, length):
        out = os.path.join(self.scratch, "peek.bin")
        done = self.program.cli("--virtual-cartridge", self.vcart, "cart", "peek", hex(address), str(length),
                                "--out", out, data_root=False)
        if done.returncode != 0:
            return None
        with open(out, "rb") as f:
            return f.read()

    def write_game(self, name, size):
        path = os.path.join(self.scratch, name)
        with open(path, "wb") as f:
            f.write(game_bytes(size))
        return path

    def test_a_first_start_and_close_on_an_empty_data_folder_show_no_box(self):
        gh.shutil.rmtree(self.data_root)
        p = self.start(with_pc_database=False)
        self.press(13)
        self.assertEqual(p.wait_exit(), 0)
        self.assertEqual(p.messages(), [])
        # The empty database was made at the first save.
        self.assertTrue(os.path.isfile(os.path.join(self.data_root, "cheats", "pccheats.fcd")))

    def test_a_multiboot_game_dropped_on_the_cartridge_pane_goes_into_the_consoles_memory(self):
        p = self.start()
        game = self.write_game("Multiboot demo.mb", 4096)
        self.source = gh.DragSource(self.BUILD, p, *SOURCE_PLACE, [game])
        self.assertEqual(self.source.drag_to(*self.at(*CARTRIDGE_PANE)), "dropped")
        gh.wait_for("the game in the console's memory",
                    lambda: self.console_memory(MULTIBOOT_ADDRESS, 4096) == game_bytes(4096))
        self.assertEqual(p.messages(), [])
        self.shot("dropped")
        self.press(13)
        self.assertEqual(p.wait_exit(), 0)

    def test_two_files_dropped_say_one_at_a_time_and_the_pc_pane_takes_none(self):
        p = self.start()
        first = self.write_game("first.mb", 512)
        second = self.write_game("second.mb", 512)
        self.source = gh.DragSource(self.BUILD, p, *SOURCE_PLACE, [first, second])
        self.assertEqual(self.source.drag_to(*self.at(*CARTRIDGE_PANE)), "dropped")
        p.wait_message("message: Error: Please only drag/drop one\\nmultiboot game at a time")
        self.shot("two-files")
        p.answer_box("Error")
        self.source.stop()
        self.source = gh.DragSource(self.BUILD, p, *SOURCE_PLACE, [first])
        self.assertEqual(self.source.drag_to(*self.at(*PC_PANE)), "refused")
        time.sleep(0.5)
        self.assertEqual(len(p.messages()), 1, p.messages())
        self.assertNotEqual(self.console_memory(MULTIBOOT_ADDRESS, 512), game_bytes(512))
        self.press(13)
        self.assertEqual(p.wait_exit(), 0)

    def test_a_cht_dropped_on_the_pc_pane_adds_its_game_after_one_question(self):
        p = self.start()
        cht = os.path.join(self.scratch, "Moss Knight (USA, Europe).cht")
        with open(cht, "w") as f:
            f.write('cheats = 1\n\ncheat0_desc = "Infinite Lives"\ncheat0_code = "82001234+0063"\n'
                    'cheat0_enable = false\n')
        self.source = gh.DragSource(self.BUILD, p, *SOURCE_PLACE, [cht])
        self.assertEqual(self.source.drag_to(*self.at(*PC_PANE)), "dropped")
        p.wait_message("message: Add cheats: Add 1 cheat of 1 game to the PC database?")
        p.answer_box("Add cheats")
        gh.wait_for("the added cheats' notice",
                    lambda: "notice: Added 1 cheat of 1 game to the PC database." in p.lines)
        self.shot("cht-added")
        exported = p.cli("cheats", "export", os.path.join(self.data_root, "cheats", "pccheats.fcd"),
                         "--game", "Moss Knight")
        self.assertEqual(exported.returncode, 0, exported.stderr)
        self.assertEqual(json.loads(exported.stdout)["games"],
                         [{"name": "Moss Knight", "cheats": [{"name": "Infinite Lives", "codes": ["820012340063"]}]}])
        self.press(13)
        self.assertEqual(p.wait_exit(), 0)

    def test_cancel_on_close_keeps_the_window_and_the_changes(self):
        p = self.start()
        self.click_game(p)
        self.press(1)
        # Button 13 asks; Escape answers Cancel.
        self.press(13)
        p.wait_message(SAVE_QUESTION)
        self.shot("close-question")
        p.answer_box("Tovrik", keys=("Escape",))
        # The window manager's close asks the same; closing the box answers Cancel too.
        gh.ask_to_close(self.x.display, self.window)
        gh.wait_for("the second question", lambda: p.messages().count(SAVE_QUESTION) == 2)
        box = p.wait_window("Tovrik")
        gh.ask_to_close(self.x.display, box)
        gh.wait_for("the box to close", lambda: box not in p.windows("Tovrik"))
        time.sleep(0.3)
        self.assertEqual(p.windows("Tessaly GBA"), [self.window])
        self.assertEqual(p.cartridge_games(self.scratch), [])
        # The change is still there: WRITE writes it, and the close then asks nothing.
        self.press(12)
        gh.wait_for("the cartridge to hold the game", lambda: p.cartridge_games(self.scratch) == ["Alpha Quest"])
        self.press(13)
        self.assertEqual(p.wait_exit(), 0)
        self.assertEqual(p.messages().count(SAVE_QUESTION), 2)

    def test_save_and_discard_on_close_end_the_program(self):
        for keys, games in ((("Return",), ["Alpha Quest"]), (("alt+d",), [])):
            with self.subTest(keys[0]):
                gh.shutil.rmtree(self.vcart, ignore_errors=True)
                p = self.start()
                self.click_game(p)
                self.press(1)
                self.press(13)
                p.wait_message(SAVE_QUESTION)
                p.answer_box("Tovrik", keys=keys)  # Save is the default button
                self.assertEqual(p.wait_exit(), 0)
                self.assertEqual(p.cartridge_games(self.scratch), games)

    def test_sigterm_with_a_box_open_ends_in_order_within_2_s(self):
        cases = [
            ("the close question", lambda p: self.press(13), SAVE_QUESTION),
            ("a box inside a command", lambda p: self.select_both_games_and_edit(p),
             "message: Error: Please select only one item to edit"),
        ]
        for name, open_box, message in cases:
            with self.subTest(name):
                p = self.start()
                self.click_game(p)
                self.press(1)
                open_box(p)
                p.wait_message(message)
                p.wait_window("Tovrik" if message == SAVE_QUESTION else "Error")
                began = time.monotonic()
                p.process.send_signal(signal.SIGTERM)
                self.assertEqual(p.wait_exit(timeout=2), 0)
                self.assertLess(time.monotonic() - began, 2.0)
                self.assertIn(DROPPED_LINE, p.lines)
                self.assertEqual(p.cartridge_games(self.scratch), [])
                gh.shutil.rmtree(self.vcart, ignore_errors=True)

    def select_both_games_and_edit(self, p):
        self.click_game(p)
        y = self.game_row_top()
        p.xdotool("keydown", "ctrl")
        p.click(self.at(26, 0)[0] + 60, y + 16)  # the row below: "Zeta Racer"
        p.xdotool("keyup", "ctrl")
        self.press(9)

    def game_row_top(self):
        icon = gh.skin_picture(self.SOURCE, "icons/list-07.png")
        left, top = self.at(26, 106)
        return gh.row_top(self.shot("rows"), left + 2, top, top + 222, icon.getpixel((2, 8)))

    def test_a_tray_host_started_after_the_program_takes_its_icon(self):
        p = self.start()
        self.extra.append(gh.TrayHost(self.x.display))
        time.sleep(0.5)
        self.press(5)
        gh.wait_for("the window to hide to the tray", lambda: not p.windows("Tessaly GBA"))
        icon = gh.wait_for("the tray icon", lambda: self.tray_icon(p))
        self.shot("tray-later")
        p.xdotool("mousemove", "--sync", str(icon[0]), str(icon[1]), "click", "--repeat", "2", "--delay", "80", "1")
        gh.wait_for("the window to come back", lambda: p.windows("Tessaly GBA"))
        self.press(13)
        self.assertEqual(p.wait_exit(), 0)

    @staticmethod
    def tray_icon(p):
        for w in p.windows_of_class("Tovrik"):
            x, y, width, height = p.window_geometry(w)
            if height <= 32 and y > 700:
                return x + width // 2, y + height // 2
        return None


class OnASmallScreen(gh.ProgramCase):
    """1280x800 at QT_SCALE_FACTOR=2: the window at scale 2 would be 1744x960."""

    @classmethod
    def setUpClass(cls):
        cls.x = gh.XServer(1280, 800)
        cls.wm = gh.WindowManager(cls.x.display)

    @classmethod
    def tearDownClass(cls):
        cls.wm.stop()
        cls.x.stop()

    def test_the_whole_window_is_scaled_to_fit_and_its_buttons_still_work(self):
        self.program = p = gh.Program(self.BUILD, self.SOURCE, self.x.display, self.scratch, self.data_root,
                                      self.vcart, self.settings, env={"QT_SCALE_FACTOR": "2"})
        window = p.wait_window("Tessaly GBA")
        x, y, width, height = gh.wait_for("the window mapped", lambda: p.window_geometry(window))
        scale = width / 872
        self.assertGreater(scale, 1.2)
        self.assertLessEqual(scale, 1.47)
        self.assertAlmostEqual(height / 480, scale, delta=0.01)
        # Its corners are on the screen.
        self.assertGreaterEqual(x, 0)
        self.assertGreaterEqual(y, 0)
        self.assertLessEqual(x + width, 1280)
        self.assertLessEqual(y + height, 800)
        # The picture is drawn at the window's scale: a pixel of the background where the skin
        # has it, in the middle of the top edge.
        background = gh.skin_picture(self.SOURCE, "main/background.bmp")
        shot = gh.wait_for("the first paint", lambda: (lambda s: s if s.getpixel((x + int(320 * scale), y + int(20 * scale)))
                                                        == background.getpixel((320, 20)) else None)(p.screenshot(
                                                            os.path.join(self.scratch, "small-screen.png"))))
        self.assertIsNotNone(shot)
        # The close button, where the scaled picture shows it, ends the program.
        bx, by = gh.SKIN_BUTTONS[13]
        p.click(x + int((bx + 12) * scale), y + int((by + 12) * scale))
        self.assertEqual(p.wait_exit(), 0)
        self.assertEqual(p.messages(), [])


if __name__ == "__main__":
    gh.main()
