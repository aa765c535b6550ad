"""Around the main window under a real X server: the tray icon with a tray host and the
fallback without one, the About box, the progress dialog of a slow transfer; and a start under
Wayland (weston's headless compositor)."""
import json
import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import gui_harness as gh  # noqa: E402

ABOUT_BUTTON = (16 + 30, 16 + 30)


def visible(p):
    return bool(p.windows("Tessaly GBA"))


def tray_icon(p):
    """The centre of the program's icon in the tray host, once it is embedded there."""
    def find():
        for w in p.windows_of_class("Tovrik"):
            x, y, width, height = p.window_geometry(w)
            if height <= 32 and y > 700:
                return x + width // 2, y + height // 2
        return None
    return gh.wait_for("the tray icon", find)


class WithTray(gh.ProgramCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.tray = gh.TrayHost(cls.x.display)
        time.sleep(0.5)

    @classmethod
    def tearDownClass(cls):
        cls.tray.stop()
        super().tearDownClass()

    def test_button_5_hides_to_the_tray_and_a_double_click_brings_it_back(self):
        p = self.start()
        icon = tray_icon(p)
        self.press(5)
        gh.wait_for("the window to hide", lambda: not visible(p))
        p.xdotool("mousemove", "--sync", str(icon[0]), str(icon[1]), "click", "--repeat", "2", "--delay", "80", "1")
        gh.wait_for("the window to come back", lambda: visible(p))

    def test_the_tray_menus_close_ends_without_the_save_question(self):
        p = self.start()
        self.click_game(p)
        self.press(1)  # the cartridge list is changed and not written
        p.click(*tray_icon(p), button=3)
        menu = gh.wait_for("the tray menu", lambda: [w for w in p.windows_of_class("Tovrik")
                                                    if w != self.window and p.window_geometry(w)[3] > 32])[0]
        x, y, width, height = p.window_geometry(menu)
        p.click(x + width // 2, y + height * 3 // 4)  # "Close", below "Open"
        self.assertEqual(p.wait_exit(), 0)
        self.assertEqual(p.messages(), [])


class WithoutTray(gh.ProgramCase):
    def test_button_5_leaves_the_window_reachable_without_a_tray(self):
        p = self.start()
        self.press(5)
        time.sleep(0.5)
        self.assertTrue(visible(p))
        self.press(13)
        self.assertEqual(p.wait_exit(), 0)

    def test_the_about_box_scrolls_and_a_click_closes_it(self):
        p = self.start()
        p.click(*self.at(*ABOUT_BUTTON))
        about = p.wait_window("About Tovrik")
        x, y, width, height = p.window_geometry(about)
        self.assertEqual((width, height), (360, 240))
        band = (x + 8, y + 64, x + 352, y + 224)
        first = self.shot("about1").crop(band)
        time.sleep(0.3)
        second = self.shot("about2").crop(band)
        self.assertNotEqual(list(first.getdata()), list(second.getdata()))
        # Pure red is cut away: the window behind shows at the picture's transparent corner.
        picture = gh.skin_picture(self.SOURCE, "main/about.bmp")
        if picture.getpixel((0, 0)) == (255, 0, 0):
            self.assertNotEqual(self.shot("about3").getpixel((x, y)), (255, 0, 0))
        p.click(x + 180, y + 150)
        gh.wait_for("the About box to close", lambda: not p.windows("About Tovrik"))
        self.press(13)
        self.assertEqual(p.wait_exit(), 0)

    def test_a_slow_transfer_shows_its_progress_dialog(self):
        # A cheat database large enough for a read that lasts, and a byte held back inside it.
        games = {"games": [{"name": "Game %03d" % i, "cheats": [
            {"name": "Cheat %d" % c, "codes": ["0200%04X%04X" % (i, c)]} for c in range(12)]} for i in range(150)]}
        source = os.path.join(self.scratch, "big.json")
        with open(source, "w") as f:
            json.dump(games, f)
        image = os.path.join(self.scratch, "big.fcd")
        cli = os.path.join(self.BUILD, "tovrik-cli")
        for args in (["cheats", "import", source, image],
                     ["--virtual-cartridge", self.vcart, "cart", "cheats", "push", image],
                     ["--virtual-cartridge", self.vcart, "sim", "fault", "withhold", "--to-pc", "--at", "3000",
                      "--delay", "2500"]):
            done = subprocess.run([cli] + args, capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stderr)
        gh.make_pc_database(self.BUILD, self.data_root)
        self.program = gh.Program(self.BUILD, self.SOURCE, self.x.display, self.scratch, self.data_root, self.vcart,
                                  self.settings)
        dialog = self.program.wait_window("Reading GBA Cheat Database")
        x, y, width, height = self.program.window_geometry(dialog)
        shot = self.shot("progress").crop((x, y, x + width, y + height))
        self.assertGreater(len(set(shot.getdata())), 4)  # bars and text, not an empty window
        self.program.wait_window("Tessaly GBA")
        gh.wait_for("the dialog to close", lambda: not self.program.windows("Reading GBA Cheat Database"))
        self.program.process.terminate()
        self.assertEqual(self.program.wait_exit(), 0)


class UnderWayland(unittest.TestCase):
    def test_the_window_maps_with_its_title_and_a_buffer_and_sigterm_ends_it(self):
        runtime = tempfile.mkdtemp(prefix="tovrik-wayland-")
        os.chmod(runtime, 0o700)
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
        env.pop("DISPLAY", None)
        compositor = subprocess.Popen(["weston", "--backend=headless-backend.so", "--socket=tovrik-test",
                                       "--idle-time=0"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            gh.wait_for("the compositor", lambda: os.path.exists(os.path.join(runtime, "tovrik-test")))
            scratch = gh.make_scratch()
            gh.make_pc_database(gh.ProgramCase.BUILD, os.path.join(scratch, "data"))
            program = gh.Program(gh.ProgramCase.BUILD, gh.ProgramCase.SOURCE, "", scratch, os.path.join(scratch, "data"),
                                 os.path.join(scratch, "vcart"), os.path.join(scratch, "s.conf"),
                                 env={"WAYLAND_DISPLAY": "tovrik-test", "QT_QPA_PLATFORM": "wayland",
                                      "XDG_RUNTIME_DIR": runtime, "WAYLAND_DEBUG": "client", "DISPLAY": ""})
            try:
                gh.wait_for("the titled window", lambda: any('set_title("Tessaly GBA")' in l for l in program.lines))
                gh.wait_for("a buffer", lambda: any(".attach(wl_buffer" in l for l in program.lines))
                program.process.terminate()
                self.assertEqual(program.wait_exit(), 0)
            finally:
                program.kill()
                gh.remove_scratch(scratch)
        finally:
            compositor.terminate()
            compositor.wait(10)
            gh.remove_scratch(runtime)


if __name__ == "__main__":
    gh.main()
