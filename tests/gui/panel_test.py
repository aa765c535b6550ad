"""The online panel and drag and drop under a real X server, against the reference server on a
free loopback port and the virtual cartridge: the sign-in through the logon dialog, the slide,
a search whose rows arrive in the web pane, and rows dragged between the panes."""
import json
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
import gui_harness as gh  # noqa: E402

PANEL_OPEN = (612, 44)
PANEL_CLOSED = (362, 44)
PANEL_WIDTH = 260
PANEL_BUTTON_SEARCH = (40 + 20, 376 + 12)
PANEL_BUTTON_LOGON = (180 + 12, 12 + 12)
PASSWORD = "secret-pass"
WEB_LIST = (40, 70)


class Server:
    """The reference server with one user, one save and a cheat list."""

    def __init__(self, build, scratch):
        self.build = build
        cli = os.path.join(build, "tovrik-cli")
        server = os.path.join(build, "tovrik-server")
        db = os.path.join(scratch, "online.db")
        seed = os.path.join(scratch, "seed")
        backup = subprocess.run([cli, "--virtual-cartridge", os.path.join(seed, "vcart"), "--data-root",
                                 os.path.join(seed, "data"), "--yes", "cart", "save", "backup", "Seed"],
                                capture_output=True, text=True)
        if backup.returncode != 0:
            raise AssertionError("cart save backup: " + backup.stderr)
        save = backup.stdout.strip().splitlines()[-1]
        cheats = os.path.join(scratch, "webcheats.fcd")
        gh.make_pc_database(build, os.path.join(seed, "web"))
        os.replace(os.path.join(seed, "web", "cheats", "pccheats.fcd"), cheats)
        for args, stdin in ((["add-user", "alice"], PASSWORD + "\n"),
                            (["add-save", save, "--name", "Cup done", "--region", "us", "--date", "2003-09-01"], None),
                            (["set-cheats", cheats, "2004-03-03"], None)):
            done = subprocess.run([server, "--db", db] + args, input=stdin, capture_output=True, text=True)
            if done.returncode != 0:
                raise AssertionError("tovrik-server " + " ".join(args) + ": " + done.stderr)
        self.process = subprocess.Popen([server, "--db", db, "--listen", "127.0.0.1:0"], stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True)
        line = self.process.stdout.readline()
        match = re.search(r"listening on (\S+)", line)
        if not match:
            raise AssertionError("the server did not start: " + line)
        self.url = "http://%s/zentor/zentorServ.asp" % match.group(1)

    def stop(self):
        self.process.terminate()
        self.process.wait(10)


class Panel(gh.ProgramCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.server_scratch = gh.make_scratch()
        cls.server = Server(cls.BUILD, cls.server_scratch)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        gh.remove_scratch(cls.server_scratch)
        super().tearDownClass()

    def setUp(self):
        super().setUp()
        with open(self.settings, "w") as f:
            f.write("[Pelgrin%%20SP]\nServerURL=%s\n" % self.server.url)

    def panel_right_edge(self, shot):
        """The x of the panel's right edge on the screen, from the row through its middle."""
        y = self.at(0, PANEL_OPEN[1] + 200)[1]
        right = 0
        for x in range(self.at(640, 0)[0], min(shot.width, self.at(PANEL_OPEN[0] + PANEL_WIDTH + 20, 0)[0])):
            if shot.getpixel((x, y)) != (0, 0, 0):
                right = x + 1
        return right

    def sign_in(self, p, first_password=PASSWORD):
        self.press(4)
        p.type_into("Configure Network Logon", "alice")
        p.key("Tab")
        p.xdotool("type", first_password)
        p.key("Return")

    def wait_open(self, p):
        left = self.at(*PANEL_OPEN)[0]
        gh.wait_for("the panel at its open place",
                    lambda: self.panel_right_edge(self.shot("open")) == left + PANEL_WIDTH)

    def test_a_short_password_is_refused_and_the_dialog_keeps_what_was_typed(self):
        p = self.start()
        self.sign_in(p, first_password="secret")
        p.wait_message("message: Tovrik: Password must be at least 7 characters")
        p.answer_box("Tovrik")
        # The dialog is back with both fields as typed: only the end of the password is added.
        p.focus("Configure Network Logon")
        p.key("Tab")
        p.key("End")
        p.key("minus")
        p.xdotool("type", "pass")
        self.shot("retyped")
        p.key("Return")
        self.wait_open(p)
        self.assertEqual([m for m in p.messages() if "Password" not in m], [])

    def test_a_refused_sign_in_keeps_the_name_empties_the_password_and_a_search_then_asks_to_sign_in(self):
        p = self.start()
        self.press(6)
        self.sign_in(p, first_password="wrong-password")
        p.wait_message("message: Tovrik: Login Error:")
        p.answer_box("Tovrik")
        p.wait_message("message: Tovrik: Failed to establish internet connection")
        p.answer_box("Tovrik")
        # The dialog again: the name as typed, the password field empty, so typing the right
        # one alone signs in.
        self.press(4)
        p.focus("Configure Network Logon")
        p.key("Tab")
        p.xdotool("type", PASSWORD)
        self.shot("after-refusal")
        p.key("Return")
        self.wait_open(p)
        # A refused sign-in from the panel's logon button leaves the panel without a session.
        time.sleep(1)  # the panel's refresh at the end of its slide
        p.click(*self.at(PANEL_OPEN[0] + PANEL_BUTTON_LOGON[0], PANEL_OPEN[1] + PANEL_BUTTON_LOGON[1]))
        p.focus("Configure Network Logon")
        p.key("Tab")
        p.key("End")
        p.xdotool("type", "x")
        p.key("Return")
        p.wait_message("message: Tovrik: Login Error:", after=2)
        p.answer_box("Tovrik")
        p.click(*self.at(PANEL_OPEN[0] + PANEL_BUTTON_SEARCH[0], PANEL_OPEN[1] + PANEL_BUTTON_SEARCH[1]))
        p.wait_message("message: Tovrik: You are not signed in.\\nPress the logon button to sign in, then search again.")
        self.shot("sign-in-first")
        p.answer_box("Tovrik")
        self.assertEqual(p.windows("Search Net Database"), [])
        self.assertFalse(any("Internet Search Failed" in m for m in p.messages()))

    def test_the_panel_slides_out_step_by_step_turns_back_and_moves_with_the_window(self):
        p = self.start()
        self.sign_in(p)
        edges = []
        deadline = time.monotonic() + 10
        left = self.at(*PANEL_OPEN)[0]
        while time.monotonic() < deadline:
            edges.append(self.panel_right_edge(self.shot("slide")))
            if edges[-1] == left + PANEL_WIDTH:
                break
        self.assertEqual(edges[-1], left + PANEL_WIDTH)
        self.assertEqual(edges, sorted(edges))  # it only ever moves outwards
        between = [e for e in edges if self.at(640, 0)[0] < e < left + PANEL_WIDTH]
        self.assertTrue(between, edges)  # and was seen on its way

        # Closing, then turning back half-way: it opens again from where it was.
        self.press(4)
        time.sleep(0.3)
        self.press(4)
        self.wait_open(p)

        # Dragged by its background, the window takes the panel along.
        start = self.at(210, 30)  # the title plate: the window's background
        p.xdotool("mousemove", "--sync", str(start[0]), str(start[1]), "mousedown", "1")
        for step in range(1, 6):
            p.xdotool("mousemove", "--sync", str(start[0] + 6 * step), str(start[1] + 4 * step))
        p.xdotool("mouseup", "1")
        x, y, _, _ = p.window_geometry(self.window)
        self.assertEqual((x, y), (gh.ORIGIN[0] + 30, gh.ORIGIN[1] + 20))
        gh.ProgramCase.origin_shift = (30, 20)
        try:
            self.assertEqual(self.panel_right_edge(self.shot("moved")), left + 30 + PANEL_WIDTH)
        finally:
            gh.ProgramCase.origin_shift = (0, 0)

    def drop_the_first_save_on(self, pane_point):
        """In the save view, signed in: the first save the search finds dragged onto the pane at
        `pane_point` (window coordinates), and the download's question answered OK."""
        p = self.start()
        self.press(6)
        self.sign_in(p)
        self.wait_open(p)
        left, y = self.search_first_save(p, "VIRTUAL")
        p.click(left + 60, y)
        self.drag(p, (left + 60, y), self.at(*pane_point))
        p.wait_message("message: Copy Savegame: Are you sure?")
        p.answer_box("Copy Savegame")
        return p

    def test_a_search_result_dragged_onto_the_pc_pane_is_stored_in_the_save_library(self):
        p = self.drop_the_first_save_on((100, 200))
        gh.wait_for("the download in the library",
                    lambda: any("Cup_done" in l or "Cup done" in l for l in p.cli("saves", "list").stdout.splitlines()))
        gh.wait_for("the download's notice", lambda: "notice: Downloaded to the PC: 1 save" in p.lines)

    def test_a_search_result_dragged_onto_the_cartridge_pane_is_written_into_the_console_with_a_notice(self):
        p = self.drop_the_first_save_on((450, 200))
        gh.wait_for("the restore's notice", lambda: "notice: Downloaded to the cartridge: 1 save" in p.lines)
        # The save it replaced was kept in the library first.
        listed = p.cli("saves", "list").stdout
        self.assertTrue(any("before_restore" in l for l in listed.splitlines()), listed)

    def search_first_save(self, p, game):
        """Searches the open panel for `game`'s saves; the web pane's left and the first save row's
        top: the save icon, indented once below its game."""
        time.sleep(1)  # the panel's refresh at the end of its slide
        p.click(*self.at(PANEL_OPEN[0] + PANEL_BUTTON_SEARCH[0], PANEL_OPEN[1] + PANEL_BUTTON_SEARCH[1]))
        p.focus("Search Net Database")
        time.sleep(0.3)
        p.key("Tab")
        p.xdotool("type", game)
        p.key("Return")
        icon = gh.skin_picture(self.SOURCE, "icons/list-00.png")
        left, top = self.at(PANEL_OPEN[0] + WEB_LIST[0], PANEL_OPEN[1] + WEB_LIST[1])
        return left, gh.wait_for("a save in the web pane", lambda: self.find_row(left + 16 + 2, top, icon))

    def find_row(self, x, top, icon):
        try:
            return gh.row_top(self.shot("rows"), x, top, top + 200, icon.getpixel((2, 8)))
        except AssertionError:
            return None

    def drag(self, p, start, end, steps=8):
        p.xdotool("mousemove", "--sync", str(start[0]), str(start[1]), "mousedown", "1")
        for step in range(1, steps + 1):
            x = start[0] + (end[0] - start[0]) * step // steps
            y = start[1] + (end[1] - start[1]) * step // steps
            p.xdotool("mousemove", "--sync", str(x), str(y))
        p.xdotool("mouseup", "1")

    def test_twenty_games_dragged_to_the_cartridge_pane_are_written_by_button_12(self):
        games = {"games": [{"name": "Game %02d" % i, "cheats": [{"name": "Lives", "codes": ["0200%04X0063" % i]}]}
                           for i in range(20)]}
        source = os.path.join(self.scratch, "twenty.json")
        with open(source, "w") as f:
            json.dump(games, f)
        os.makedirs(os.path.join(self.data_root, "cheats"), exist_ok=True)
        made = subprocess.run([os.path.join(self.BUILD, "tovrik-cli"), "cheats", "import", source,
                               os.path.join(self.data_root, "cheats", "pccheats.fcd")], capture_output=True, text=True)
        self.assertEqual(made.returncode, 0, made.stderr)
        p = self.start(with_pc_database=False)
        icon = gh.skin_picture(self.SOURCE, "icons/list-07.png")
        left, top = self.at(26, 106)
        first = self.find_row(left + 2, top, icon)
        p.click(left + 60, first)
        p.key("shift+End")
        self.drag(p, (left + 60, first), self.at(400, 200))
        self.press(12)
        gh.wait_for("the cartridge to hold the twenty games",
                    lambda: len(p.cartridge_games(self.scratch)) == 20)


if __name__ == "__main__":
    gh.main()
