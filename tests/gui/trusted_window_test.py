"""The risky moments of the main window under a window manager (openbox on Xvfb) with real
input: files dropped from another program. Results are read back with tovrik-cli and
--trace-messages."""
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
import gui_harness as gh  # noqa: E402

MULTIBOOT_ADDRESS = 0x02000000
SOURCE_PLACE = (760, 600)  # the drag source, below and right of the window
CARTRIDGE_PANE = (362 + 117, 106 + 111)  # the centre of the cartridge pane in the window's picture
PC_PANE = (26 + 126, 106 + 111)


def game_bytes(size):
    return bytes((i * 7 + (i >> 8)) & 0xFF for i in range(size))


class UnderAWindowManager(gh.ProgramCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.wm = gh.WindowManager(cls.x.display)

    @classmethod
    def tearDownClass(cls):
        cls.wm.stop()
        super().tearDownClass()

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
        p.wait_message("message: Add cheats: Added 1 cheat of 1 game to the PC database.")
        self.shot("cht-added")
        p.answer_box("Add cheats")
        exported = p.cli("cheats", "export", os.path.join(self.data_root, "cheats", "pccheats.fcd"),
                         "--game", "Moss Knight")
        self.assertEqual(exported.returncode, 0, exported.stderr)
        self.assertEqual(json.loads(exported.stdout)["games"],
                         [{"name": "Moss Knight", "cheats": [{"name": "Infinite Lives", "codes": ["820012340063"]}]}])
        self.press(13)
        self.assertEqual(p.wait_exit(), 0)


if __name__ == "__main__":
    gh.main()
