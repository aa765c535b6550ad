"""The skinned main window under a real X server: where it is, what it draws, and what its
buttons do to the virtual cartridge and the save library, read back with tovrik-cli."""
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
import gui_harness as gh  # noqa: E402

from gui_harness import ORIGIN, SKIN_BUTTONS, TRANSPARENT, picture_matches  # noqa: E402


class MainWindow(gh.ProgramCase):
    def test_the_window_sits_at_its_place_in_the_shape_of_its_picture(self):
        p = self.start()
        x, y, width, height = p.window_geometry(self.window)
        self.assertEqual((x, y), ORIGIN)
        self.assertGreaterEqual(width, 640)
        self.assertGreaterEqual(height, 480)
        shot = self.shot("start")
        background = gh.skin_picture(self.SOURCE, "main/background.bmp")
        inside = [(px, py) for px, py in [(320, 20), (5, 240), (630, 240), (320, 470), (300, 100), (150, 440)]
                  if background.getpixel((px, py)) != TRANSPARENT]
        self.assertTrue(inside)
        self.assertEqual(picture_matches(shot, background, *ORIGIN, inside), [])
        # Where the picture is transparent the window has no pixels: the root shows through.
        corners = [(0, 0), (639, 0), (0, 479), (639, 479)]
        for px, py in corners:
            if background.getpixel((px, py)) == TRANSPARENT:
                self.assertEqual(shot.getpixel(self.at(px, py)), (0, 0, 0), (px, py))
        # The indicators show the cheat view's pictures.
        for picture, position in (("indicators/pc0.bmp", (150, 82)), ("indicators/cartridge0.bmp", (502, 82))):
            indicator = gh.skin_picture(self.SOURCE, picture)
            probe = [(1, 1), (indicator.width // 2, indicator.height // 2), (indicator.width - 2, indicator.height - 2)]
            self.assertEqual(picture_matches(shot, indicator, *self.at(*position), probe), [], picture)

    def test_a_button_lights_under_the_pointer(self):
        p = self.start()
        dark = gh.skin_picture(self.SOURCE, "buttons/to_cartridge_dark.bmp")
        lit = gh.skin_picture(self.SOURCE, "buttons/to_cartridge_lit.bmp")
        left, top = self.at(*SKIN_BUTTONS[1])
        probe = [(x, y) for x in range(0, dark.width, 3) for y in range(0, dark.height, 3)
                 if dark.getpixel((x, y)) != lit.getpixel((x, y))][:6]
        self.assertTrue(probe)
        p.move(*self.at(320, 5))
        gh.wait_for("the dark button", lambda: not picture_matches(self.shot("dark"), dark, left, top, probe))
        p.move(*self.button_centre(1))
        gh.wait_for("the lit button", lambda: not picture_matches(self.shot("lit"), lit, left, top, probe))

    def test_button_12_writes_the_games_copied_with_button_1(self):
        p = self.start()
        self.click_game(p)
        self.press(1)
        self.press(12)
        gh.wait_for("the cartridge to hold the game", lambda: p.cartridge_games(self.scratch) == ["Alpha Quest"])
        self.press(13)
        self.assertEqual(p.wait_exit(), 0)
        self.assertEqual(p.messages(), [])

    def test_button_2_in_the_save_view_backs_up_the_consoles_save(self):
        p = self.start()
        self.press(6)
        saves = gh.skin_picture(self.SOURCE, "indicators/pc1.bmp")
        middle = (saves.width // 2, saves.height // 2)
        gh.wait_for("the save view's indicator",
                    lambda: not picture_matches(self.shot("saves"), saves, *self.at(150, 82), [middle]))
        self.press(2)
        p.type_into("Edit Save Game", "Level two")
        p.answer_box("Edit Save Game")
        listing = gh.wait_for("the backup in the library",
                              lambda: [l for l in p.cli("saves", "list").stdout.splitlines() if "Level_two" in l])
        self.assertEqual(len(listing), 1, listing)
        self.press(13)
        self.assertEqual(p.wait_exit(), 0)

    def test_a_desktop_close_asks_about_unsaved_cartridge_changes(self):
        p = self.start()
        self.click_game(p)
        self.press(1)
        gh.ask_to_close(self.x.display, self.window)
        p.wait_message("message: Tovrik: OK to Save changes made to GBA?")
        p.answer_box("Tovrik", keys=("Escape",))
        time.sleep(0.3)
        self.assertIsNone(p.process.poll())  # Escape is Cancel: the window stays open
        gh.ask_to_close(self.x.display, self.window)
        gh.wait_for("the question again", lambda: len(p.messages()) == 2)
        p.answer_box("Tovrik", keys=("alt+d",))
        self.assertEqual(p.wait_exit(), 0)
        self.assertEqual(p.cartridge_games(self.scratch), [])

    def test_escape_and_enter_leave_the_window_open(self):
        p = self.start()
        p.xdotool("windowfocus", "--sync", self.window)
        p.key("Escape")
        p.key("Return")
        gh.time.sleep(0.3)
        self.assertEqual(p.windows("Tessaly GBA"), [self.window])
        self.assertIsNone(p.process.poll())
        self.press(13)
        self.assertEqual(p.wait_exit(), 0)

    def test_sigterm_ends_the_program_in_order(self):
        p = self.start()
        p.process.send_signal(gh.signal.SIGTERM)
        self.assertEqual(p.wait_exit(), 0)
        # The folder was handed back: tovrik-cli may change it again.
        done = gh.subprocess.run([os.path.join(self.BUILD, "tovrik-cli"), "--virtual-cartridge", self.vcart, "cart",
                                  "ui-lock", "off"], capture_output=True, text=True, env=p.env)
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_a_broken_layout_ends_the_start_with_its_message(self):
        workdir = os.path.join(self.scratch, "broken")
        gh.shutil.copytree(os.path.join(self.SOURCE, "skin"), workdir)
        layout = os.path.join(workdir, "Layout.xml")
        with open(layout) as f:
            text = f.read()
        with open(layout, "w") as f:
            f.write(text.replace("<_Pos>296,146</_Pos>", "<_Pos>296,(</_Pos>", 1))
        self.program = gh.Program(self.BUILD, self.SOURCE, self.x.display, workdir, self.data_root, self.vcart, self.settings)
        self.program.wait_message("message: Quessel: ERROR: Layout file")
        self.assertEqual(self.program.windows("Tessaly GBA"), [])
        self.program.answer_box("Quessel")
        self.assertEqual(self.program.wait_exit(), 1)

    def test_a_settings_file_that_cannot_be_read_safely_ends_the_start_with_its_message(self):
        fifo = os.path.join(self.scratch, "settings-pipe")
        os.mkfifo(fifo)
        default = os.path.join(self.scratch, "config", "Kelvane", "Tovrik.conf")
        os.makedirs(os.path.dirname(default))
        os.mkfifo(default)
        for named, settings in ((fifo, ["--settings", fifo]), (default, [])):
            with self.subTest(named):
                self.program = gh.Program(self.BUILD, self.SOURCE, self.x.display, self.scratch, self.data_root,
                                          self.vcart, self.settings,
                                          args=["--virtual-cartridge", self.vcart, "--data-root", self.data_root,
                                                *settings])
                self.program.wait_message("message: Tovrik: The settings cannot be read:\\n" + named +
                                          " is not a regular file")
                self.assertEqual(self.program.windows("Tessaly GBA"), [])
                self.program.answer_box("Tovrik")
                self.assertEqual(self.program.wait_exit(), 1)


if __name__ == "__main__":
    gh.main()
