"""Files given to the program: a second `Tovrik FILE` while the program runs hands the file to it
(one window, the file opened there), and the program's own command line (help, usage errors)."""
import json
import os
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import gui_harness as gh  # noqa: E402

HAND_OVER_TIMEOUT_S = 30  # a safety limit for the second start, not a measured time
WINDOW = "Tessaly GBA"


def save_file_bytes(title, data, game_id=0x4753, save_type=3):
    """A save file: the 1,072-byte header ("ADVSAVEG", identifier, title, type, checksum,
    length, chip id, empty comment) and the save memory."""
    header = b"ADVSAVEG" + struct.pack("<I", game_id) + title.encode().ljust(12, b"\0")
    header += struct.pack("<IIIII", 0, save_type, 0, len(data), 0)
    header += b"\0" * (1072 - len(header))
    return header + data


class HandOver(gh.ProgramCase):
    def setUp(self):
        super().setUp()
        self.runtime = tempfile.mkdtemp(prefix="runtime-", dir=self.scratch)
        os.chmod(self.runtime, 0o700)
        self.env = {"XDG_RUNTIME_DIR": self.runtime}

    def second_start(self, *files):
        """`Tovrik FILE...` on the running program's data, as a file manager starts it."""
        p = self.program
        command = [os.path.join(self.BUILD, "Tovrik"), "--virtual-cartridge", self.vcart, "--data-root",
                   self.data_root, "--settings", self.settings, *files]
        return subprocess.run(command, cwd=self.scratch, env=p.env, capture_output=True, text=True,
                              timeout=HAND_OVER_TIMEOUT_S)

    def test_a_second_start_hands_its_save_file_to_the_running_program(self):
        p = self.start(env=self.env)
        data = bytes(range(256)) * 2
        save = os.path.join(self.scratch, "From Friend.qbk")
        with open(save, "wb") as out:
            out.write(save_file_bytes("GOLDEN SUN", data))
        # The socket is in the runtime folder, for this user only.
        sockets = [name for name in os.listdir(self.runtime) if name.endswith(".socket")]
        self.assertEqual(len(sockets), 1, sockets)
        self.assertEqual(os.stat(os.path.join(self.runtime, sockets[0])).st_mode & 0o077, 0)

        handed = self.second_start("From Friend.qbk")   # relative to the second start's folder
        self.assertEqual(handed.returncode, 0, handed.stderr)
        stored = os.path.join(self.data_root, "saves", "GOLDEN_SUN", "From_Friend.qbk")
        gh.wait_for("the save in the library", lambda: os.path.isfile(stored))
        with open(stored, "rb") as f:
            self.assertEqual(f.read(), save_file_bytes("GOLDEN SUN", data))
        self.assertEqual(len(p.windows(WINDOW)), 1)
        listed = p.cli("saves", "list").stdout
        self.assertEqual(listed, "GOLDEN_SUN\tFrom_Friend\t4K EEPROM\t512\n")

        # The same save again: the running program asks before replacing it, and Cancel keeps it.
        with open(save, "wb") as out:
            out.write(save_file_bytes("GOLDEN SUN", b"\xFF" * 512))
        asked = len(p.messages())
        self.assertEqual(self.second_start(save).returncode, 0)
        p.wait_message("A save with this name already exists", after=asked)
        p.answer_box("Warning", keys=("Escape",))
        with open(stored, "rb") as f:
            self.assertEqual(f.read(), save_file_bytes("GOLDEN SUN", data))
        self.assertIsNone(p.process.poll())

    def test_cheat_databases_given_at_start_and_handed_over_join_the_pc_database(self):
        images = []
        for name in ("Gamma Strike", "Delta Force"):
            source = os.path.join(self.scratch, name + ".json")
            with open(source, "w") as f:
                json.dump({"games": [{"name": name, "cheats": [{"name": "Max Cash", "codes": ["020011110099"]}]}]}, f)
            image = os.path.join(self.scratch, name + ".fcd")
            made = subprocess.run([os.path.join(self.BUILD, "tovrik-cli"), "cheats", "import", source, image],
                                  capture_output=True, text=True)
            self.assertEqual(made.returncode, 0, made.stderr)
            images.append(image)
        gh.make_pc_database(self.BUILD, self.data_root)
        self.program = gh.Program(self.BUILD, self.SOURCE, self.x.display, self.scratch, self.data_root, self.vcart,
                                  self.settings, extra_args=[images[0]], env=self.env)
        p = self.program
        p.wait_window(WINDOW)

        def pc_games():
            exported = p.cli("cheats", "export", os.path.join(self.data_root, "cheats", "pccheats.fcd"))
            return [game["name"] for game in json.loads(exported.stdout)["games"]] if exported.returncode == 0 else []

        gh.wait_for("the first file's game", lambda: "Gamma Strike" in pc_games())
        self.assertEqual(self.second_start(images[1]).returncode, 0)
        gh.wait_for("the handed file's game", lambda: "Delta Force" in pc_games())
        self.assertEqual(sorted(pc_games()), ["Alpha Quest", "Delta Force", "Gamma Strike", "Zeta Racer"])
        self.assertEqual(len(p.windows(WINDOW)), 1)


class CommandLine(unittest.TestCase):
    """The program's command line needs no display."""

    def run_program(self, *args):
        env = {key: value for key, value in os.environ.items() if key not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["DBUS_SESSION_BUS_ADDRESS"] = "disabled:"
        return subprocess.run([os.path.join(gh.ProgramCase.BUILD, "Tovrik"), *args], env=env, capture_output=True,
                              text=True, timeout=HAND_OVER_TIMEOUT_S)

    def test_help_prints_its_page_and_ends_with_zero(self):
        for flag in ("-h", "--help"):
            shown = self.run_program(flag)
            self.assertEqual(shown.returncode, 0, shown.stderr)
            self.assertTrue(shown.stdout.startswith("Usage: Tovrik [OPTIONS] [FILE...]\n"), shown.stdout)
            self.assertIn("--virtual-cartridge DIR", shown.stdout)
            self.assertEqual(shown.stderr, "")

    def test_usage_errors_end_with_two_and_the_usage(self):
        for args, said in ((["--bogus"], "unknown option '--bogus'"), (["-x", "a.qbk"], "unknown option '-x'"),
                           (["--data-root"], "--data-root needs a value"), (["--demo=yes"], "unknown option")):
            refused = self.run_program(*args)
            self.assertEqual(refused.returncode, 2, args)
            self.assertIn(said, refused.stderr)
            self.assertIn("Usage: Tovrik", refused.stderr)
            self.assertEqual(refused.stdout, "")

    def test_version_takes_options_in_both_forms(self):
        shown = self.run_program("--data-root=/nonexistent", "--settings", "/nonexistent/s.conf", "--version")
        self.assertEqual((shown.returncode, shown.stdout.split()[0]), (0, "Tovrik"), shown.stderr)


if __name__ == "__main__":
    gh.main()
