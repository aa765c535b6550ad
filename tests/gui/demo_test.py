"""The try-it-out mode under a real X server without a session bus: the demo's own cartridge,
library and online database server, a sign-in at the first press and a search that finds the
demo's saves, and no server left behind however the program ends. Also the data root: the
user's data folder when none is given."""
import os
import signal
import sys
import time
import urllib.request

sys.path.insert(0, os.path.dirname(__file__))
import gui_harness as gh  # noqa: E402
import panel_test as pt  # noqa: E402

CHEAT_AREA_OFFSET = 0x10000  # the virtual cartridge's cheat area starts at 0x08010000


def processes_naming(text):
    """The pids of the processes whose command line names `text`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(os.path.join("/proc", entry, "cmdline"), "rb") as f:
                words = f.read().split(b"\0")
        except OSError:
            continue
        if any(text.encode() in word for word in words):
            found.append(int(entry))
    return found


class Demo(gh.ProgramCase):
    panel_right_edge = pt.Panel.panel_right_edge
    wait_open = pt.Panel.wait_open
    find_row = pt.Panel.find_row
    search_first_save = pt.Panel.search_first_save

    def setUp(self):
        super().setUp()
        self.data_home = os.path.join(self.scratch, "data-home")
        self.demo = os.path.join(self.data_home, "Tovrik", "demo")

    def start_demo(self):
        p = self.start(with_pc_database=False, args=["--demo"])
        self.server_db = os.path.join(self.demo, "server", "online.db")
        servers = gh.wait_for("the demo's server", lambda: processes_naming(self.server_db))
        self.assertEqual(len(servers), 1, servers)
        return p, servers[0]

    def settings_value(self, name):
        with open(os.path.join(self.demo, "settings.ini")) as f:
            for line in f:
                if line.startswith(name + "="):
                    return line.strip().split("=", 1)[1]
        return None

    def assert_server_gone(self, server):
        def ended():
            try:
                with open("/proc/%d/stat" % server) as f:
                    return f.read().split(") ")[1].startswith("Z")  # a zombie has ended
            except OSError:
                return True
        gh.wait_for("the demo's server to end", ended, timeout=10)
        self.assertEqual(processes_naming(self.server_db), [])

    def test_the_demo_signs_in_at_the_first_press_and_finds_its_saves(self):
        p, server = self.start_demo()
        # Its own folder below the user's data folder, its own settings, the user's untouched.
        self.assertTrue(os.path.isfile(os.path.join(self.demo, "cartridge", "flash.bin")))
        self.assertTrue(os.path.isfile(os.path.join(self.demo, "Multiboot demo.mb")))
        self.assertFalse(os.path.exists(os.path.join(self.scratch, "config", "Kelvane", "Tovrik.conf")))
        self.assertEqual(self.settings_value("UserName"), "demo")
        url = self.settings_value("ServerURL")
        self.assertTrue(url.startswith("http://127.0.0.1:"), url)
        # The server answers (a message it does not know gets its error reply, not silence).
        with urllib.request.urlopen(urllib.request.Request(url, data=b"<msg/>"), timeout=10) as reply:
            self.assertEqual(reply.status, 200)

        # The save library and the cartridge's game are the demo's.
        listed = p.cli("--data-root", self.demo, "saves", "list", data_root=False).stdout
        self.assertIn("Sector_2_start", listed)
        shown = p.cli("--virtual-cartridge", os.path.join(self.demo, "cartridge"), "sim", "show",
                      data_root=False).stdout
        self.assertIn("STAR DRIFTER", shown)

        # Saves view, then the online button: no logon dialog, the panel opens.
        self.press(6)
        self.press(4)
        self.wait_open(p)
        self.assertEqual(p.windows("Configure Network Logon"), [])
        # The game's save of the search dialog's region, indented below the game.
        self.search_first_save(p, "STAR")
        self.assertEqual(p.messages(), [])

        self.press(13)
        self.assertEqual(p.wait_exit(), 0)
        self.assert_server_gone(server)

    def firmware_region(self):
        """The cartridge's flash below its cheat area, as the virtual cartridge keeps it."""
        with open(os.path.join(self.demo, "cartridge", "flash.bin"), "rb") as f:
            return f.read()[:CHEAT_AREA_OFFSET]

    def test_write_asks_before_it_installs_the_downloaded_firmware(self):
        p, server = self.start_demo()
        before = self.firmware_region()
        # The cheat view's panel downloads the newer firmware quietly: no box, WRITE blinks.
        self.press(4)
        self.wait_open(p)
        lit = gh.skin_picture(self.SOURCE, "buttons/write_lit.bmp")
        dark = gh.skin_picture(self.SOURCE, "buttons/write_dark.bmp")
        probe = [(x, y) for x in range(0, lit.width, 3) for y in range(0, lit.height, 3)
                 if lit.getpixel((x, y)) != dark.getpixel((x, y))][:6]
        left, top = self.at(*gh.SKIN_BUTTONS[12])
        p.move(*self.at(320, 5))
        gh.wait_for("WRITE to blink", lambda: not gh.picture_matches(self.shot("blink"), lit, left, top, probe))
        self.assertEqual(p.messages(), [])
        # Later: the first box WRITE shows is the question; only the cheats are written.
        self.press(12)
        question = "message: Cartridge firmware update: New firmware for the cartridge is ready: version 2."
        p.wait_message(question)
        self.shot("firmware-question")
        self.assertEqual(len(p.messages()), 1)
        self.assertIn("replaces version 1.", p.messages()[0])
        self.assertIn(os.path.join(self.demo, "firmware"), p.messages()[0])
        p.answer_box("Cartridge firmware update", keys=("Escape",))
        time.sleep(1)
        self.assertEqual(self.firmware_region(), before)
        self.assertIsNone(p.process.poll())
        # Now: the firmware is flashed, the present one kept, and the program ends.
        self.press(12)
        gh.wait_for("the question again", lambda: len([m for m in p.messages() if question in m]) == 2)
        p.answer_box("Cartridge firmware update", keys=("Return",))
        p.wait_message("message: Tovrik: Your GBA has been updated with the latest firmware", after=1)
        p.answer_box("Tovrik")
        self.assertEqual(p.wait_exit(), 0)
        self.assertNotEqual(self.firmware_region(), before)
        kept = os.listdir(os.path.join(self.demo, "firmware"))
        self.assertEqual(len(kept), 1, kept)
        with open(os.path.join(self.demo, "firmware", kept[0]), "rb") as f:
            self.assertEqual(f.read()[:CHEAT_AREA_OFFSET], before)
        self.assert_server_gone(server)

    def test_no_server_is_left_when_the_program_is_ended_by_a_signal(self):
        for sent in (signal.SIGTERM, signal.SIGKILL):
            with self.subTest(signal=sent.name):
                p, server = self.start_demo()
                p.process.send_signal(sent)
                p.wait_exit()
                self.assert_server_gone(server)

    def test_the_data_root_is_the_users_data_folder_unless_one_is_given(self):
        root = os.path.join(self.data_home, "Tovrik")
        gh.make_pc_database(self.BUILD, root)
        # The window opens on the PC database found there (without it, the start says it is
        # missing), and the data folders are made there, none in the working directory.
        p = self.start(with_pc_database=False, args=["--virtual-cartridge", self.vcart, "--settings", self.settings])
        self.assertEqual(p.messages(), [])
        self.assertTrue(os.path.isdir(os.path.join(root, "saves")))
        self.assertFalse(os.path.exists(os.path.join(self.scratch, "saves")))


if __name__ == "__main__":
    gh.main()
