#!/usr/bin/python3
"""The installed copy as a user gets it: `cmake --install` into a scratch prefix, and the Debian
package `cpack -G DEB` makes, unpacked with `dpkg -x` into a scratch root. The programs run from
there, on nothing of the build tree: the component is found by class id in the installed private
lib/tovrik/, the skin in the installed share/, the program's window appears and ends on SIGTERM.
The desktop knows the installed program: its AppStream metainfo validates, its MIME types name
our files, its desktop entry opens them; and lintian finds nothing to say about the package."""

import argparse
import glob
import gzip
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

ARGS = None
STEP_TIMEOUT_S = 120    # a safety limit for each program run, not a measured time
WINDOW_WAIT_S = 30.0
LINK_CLASS = "{DB2DF276-EC9C-457C-9CF3-CDB2154D7611}"
APP_ID = "org.tovrik.tovrik"
MIME_TYPES = ["application/x-tovrik-save", "application/x-tovrik-cheats", "application/x-gba-multiboot"]
WINDOW_TITLE = "Tessaly GBA"
PASSWORD = "install-test-password"

# The cable adapter's report descriptor: usage page 0xFF45, usage 0x6400, 64-byte reports.
ADAPTER_DESCRIPTOR = bytes([0x06, 0x45, 0xFF, 0x0A, 0x00, 0x64, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00,
                            0x75, 0x08, 0x95, 0x40, 0x09, 0x01, 0x81, 0x02, 0x09, 0x02, 0x91, 0x02, 0xC0])

# Each installed file and, for programs and libraries, the run path it must carry (None: none).
INSTALLED = [
    ("bin/Tovrik", "$ORIGIN/../lib/tovrik"),
    ("bin/tovrik-cli", "$ORIGIN/../lib/tovrik"),
    ("bin/tovrik-server", "$ORIGIN/../lib/tovrik"),
    ("lib/tovrik/libtovrik_com.so", "$ORIGIN"),
    ("lib/tovrik/libVestrel.so", "$ORIGIN"),
    ("lib/udev/tovrik-adapter-match", None),
    ("lib/udev/rules.d/70-tovrik.rules", "-"),
    ("share/applications/%s.desktop" % APP_ID, "-"),
    ("share/metainfo/%s.metainfo.xml" % APP_ID, "-"),
    ("share/mime/packages/tovrik.xml", "-"),
    ("share/icons/hicolor/scalable/apps/tovrik.svg", "-"),
    ("share/man/man1/Tovrik.1.gz", "-"),
    ("share/man/man1/tovrik-cli.1.gz", "-"),
    ("share/man/man1/tovrik-server.1.gz", "-"),
    ("share/doc/tovrik/copyright", "-"),
    ("share/doc/tovrik/changelog.gz", "-"),
    ("share/bash-completion/completions/tovrik-cli", "-"),
    ("share/fish/vendor_completions.d/tovrik-cli.fish", "-"),
    ("share/tovrik/skin/Layout.xml", "-"),
]


def run(command, **options):
    return subprocess.run(command, capture_output=True, text=True, timeout=STEP_TIMEOUT_S, **options)


def run_path(elf):
    dynamic = run(["readelf", "-d", elf]).stdout
    found = re.findall(r"\((?:RUNPATH|RPATH)\).*\[(.*)\]", dynamic)
    return found[0] if found else None


class InstalledTree:
    """The checks for one installed tree: `root` is where bin/, lib/ and share/ are, `prefix` the
    prefix the tree was installed for (what the udev rule names)."""

    root = None
    prefix = None

    @classmethod
    def make_home(cls):
        home = tempfile.mkdtemp(prefix="home-", dir=cls.scratch)
        env = {key: value for key, value in os.environ.items()
               if key not in ("LD_LIBRARY_PATH", "WAYLAND_DISPLAY", "DISPLAY")}
        env.update({"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, "config"),
                    "XDG_DATA_HOME": os.path.join(home, "data"), "DBUS_SESSION_BUS_ADDRESS": "disabled:",
                    "LC_ALL": "C.UTF-8"})
        return home, env

    def program(self, name):
        return os.path.join(self.root, "bin", name)

    def zsh_completion(self):
        # Debian's zsh reads vendor-completions below /usr; zsh's own folder elsewhere.
        folder = "vendor-completions" if self.prefix == "/usr" else "site-functions"
        return os.path.join(self.root, "share", "zsh", folder, "_tovrik-cli")

    def test_every_file_is_installed_and_finds_its_libraries_in_lib(self):
        self.assertTrue(os.path.isfile(self.zsh_completion()))
        for relative, expected_path in INSTALLED:
            path = os.path.join(self.root, relative)
            self.assertTrue(os.path.isfile(path), relative)
            if expected_path != "-":
                self.assertEqual(run_path(path), expected_path, relative)
        skin = os.path.join(ARGS.source, "skin")
        wanted = sorted(os.path.relpath(p, skin) for p in glob.glob(os.path.join(skin, "**", "*.*"), recursive=True)
                        if p.endswith((".xml", ".bmp", ".png")))
        installed = os.path.join(self.root, "share", "tovrik", "skin")
        got = sorted(os.path.relpath(p, installed) for p in glob.glob(os.path.join(installed, "**", "*"), recursive=True)
                     if os.path.isfile(p))
        self.assertEqual(got, wanted)

    def test_the_programs_answer_from_the_installed_place(self):
        _, env = self.make_home()
        for name in ("Tovrik", "tovrik-cli", "tovrik-server"):
            result = run([self.program(name), "--version"], env=env)
            self.assertEqual((result.returncode, result.stdout), (0, "%s %s\n" % (name, ARGS.version)), result.stderr)

    def test_the_component_is_found_in_the_installed_lib(self):
        _, env = self.make_home()
        result = run([self.program("tovrik-cli"), "component", "register"], env=env)
        self.assertEqual(result.returncode, 0, result.stderr)
        library = os.path.realpath(os.path.join(self.root, "lib", "tovrik", "libVestrel.so"))
        self.assertEqual(result.stdout, library + "\n")

    def test_the_manual_pages_carry_the_release_and_its_date(self):
        for page in ("Tovrik", "tovrik-cli", "tovrik-server"):
            with gzip.open(os.path.join(self.root, "share", "man", "man1", page + ".1.gz"), "rt") as f:
                title = f.readline()
            self.assertRegex(title, r'^\.TH \S+ 1 "\d{4}-\d{2}-\d{2}" "Tovrik %s"' % re.escape(ARGS.version))

    def test_the_metainfo_validates_and_names_the_desktop_entry(self):
        result = run(["appstreamcli", "validate-tree", "--pedantic", "--no-net", "--no-color", self.root])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        complaints = [line for line in result.stdout.splitlines() if re.match(r"^[EWIP]: ", line)]
        self.assertEqual(complaints, [])

    def test_the_desktop_entry_opens_our_files(self):
        entry = {}
        with open(os.path.join(self.root, "share", "applications", APP_ID + ".desktop")) as f:
            for line in f:
                if "=" in line:
                    key, value = line.rstrip("\n").split("=", 1)
                    entry[key] = value
        self.assertEqual(entry["Exec"], "Tovrik %F")
        self.assertEqual([t for t in entry["MimeType"].split(";") if t], MIME_TYPES)

    def test_the_desktop_names_our_files_by_their_types(self):
        # What the package's trigger does: the MIME database made from the installed types.
        share = os.path.join(self.root, "share")
        made = run(["update-mime-database", os.path.join(share, "mime")])
        self.assertEqual(made.returncode, 0, made.stderr)
        files = tempfile.mkdtemp(prefix="files-", dir=self.scratch)
        samples = {
            "Golden Sun.qbk": (b"ADVSAVEG" + bytes(1064 + 512), MIME_TYPES[0]),
            # A save file of any name is known by its first bytes.
            "backup.bin": (b"ADVSAVEG" + bytes(1064 + 512), MIME_TYPES[0]),
            "pccheats.fcd": (bytes(range(64)), MIME_TYPES[1]),
            "Multiboot demo.mb": (bytes(256), MIME_TYPES[2]),
        }
        _, env = self.make_home()
        env["XDG_DATA_DIRS"] = share + ":/usr/share"
        env.pop("XDG_CURRENT_DESKTOP", None)
        for name, (content, expected) in samples.items():
            path = os.path.join(files, name)
            with open(path, "wb") as out:
                out.write(content)
            result = run(["xdg-mime", "query", "filetype", path], env=env)
            self.assertEqual(result.stdout.strip(), expected, name + ": " + result.stderr)

    def test_the_installed_skin_comes_before_the_source_trees(self):
        # A broken installed layout is what the program reads, so the check names its problems.
        _, env = self.make_home()
        work = tempfile.mkdtemp(prefix="work-", dir=self.scratch)
        layout = os.path.join(self.root, "share", "tovrik", "skin", "Layout.xml")
        kept = layout + ".kept"
        shutil.copyfile(layout, kept)
        try:
            self.assertEqual(run([self.program("tovrik-cli"), "skin", "check"], env=env, cwd=work).returncode, 0)
            with open(layout, "w") as out:
                out.write("<SKIN>")
            result = run([self.program("tovrik-cli"), "skin", "check"], env=env, cwd=work)
            self.assertEqual(result.returncode, 1, result.stdout)
            self.assertIn(os.path.realpath(layout), result.stderr)
        finally:
            os.replace(kept, layout)

    def test_the_udev_rule_tags_only_what_the_installed_matcher_accepts(self):
        with open(os.path.join(self.root, "lib", "udev", "rules.d", "70-tovrik.rules")) as rule:
            rules = [line for line in rule.read().splitlines() if line and not line.startswith("#")]
        matcher = os.path.join(self.prefix, "lib", "udev", "tovrik-adapter-match")
        self.assertEqual(rules, ['ACTION!="remove", SUBSYSTEM=="hidraw", PROGRAM="%s %%S%%p", TAG+="uaccess"' % matcher])
        node = os.path.join(tempfile.mkdtemp(prefix="sysfs-", dir=self.scratch), "hidraw0")
        os.makedirs(os.path.join(node, "device"))
        with open(os.path.join(node, "device", "report_descriptor"), "wb") as out:
            out.write(ADAPTER_DESCRIPTOR)
        self.assertEqual(run([os.path.join(self.root, "lib", "udev", "tovrik-adapter-match"), node]).returncode, 0)


class ScratchPrefix(InstalledTree, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="tovrik-install-")
        cls.root = cls.prefix = os.path.join(cls.scratch, "prefix")
        result = run([ARGS.cmake, "--install", ARGS.build, "--prefix", cls.prefix])
        if result.returncode != 0:
            raise AssertionError("cmake --install failed:\n" + result.stdout + result.stderr)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def test_the_desktop_entry_is_valid(self):
        result = run(["desktop-file-validate", os.path.join(self.root, "share", "applications", APP_ID + ".desktop")])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertNotIn("error", result.stdout + result.stderr)

    def test_signin_against_the_installed_server_through_the_installed_component(self):
        home, env = self.make_home()
        database = os.path.join(home, "online.db")
        server = self.program("tovrik-server")
        added = run([server, "--db", database, "add-user", "alice"], input=PASSWORD + "\n", env=env)
        self.assertEqual(added.returncode, 0, added.stderr)
        serving = subprocess.Popen([server, "--db", database, "--listen", "127.0.0.1:0"], env=env,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        try:
            line = serving.stdout.readline()
            match = re.match(r"listening on 127\.0\.0\.1:(\d+)$", line.strip())
            self.assertTrue(match, line)
            url = "http://127.0.0.1:%s/zentor/zentorServ.asp" % match.group(1)
            result = run([self.program("tovrik-cli"), "--data-root", home, "--settings", os.path.join(home, "s.ini"),
                          "online", "signin", "--server", url, "--user", "alice"], input=PASSWORD + "\n", env=env)
            self.assertEqual((result.returncode, result.stdout), (0, "0 Signin Success\n"), result.stderr)
        finally:
            serving.send_signal(signal.SIGTERM)
            self.assertEqual(serving.wait(STEP_TIMEOUT_S), 0)
            serving.stdout.close()

    def test_the_program_shows_its_window_and_registers_its_component(self):
        home, env = self.make_home()
        read_end, write_end = os.pipe()
        xserver = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                                   pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            display = ":" + pipe.readline().strip()
        env.update({"DISPLAY": display, "QT_QPA_PLATFORM": "xcb"})
        work = tempfile.mkdtemp(prefix="work-", dir=home)
        # An empty PC cheat database, so that the start shows no message box before the window.
        with open(os.path.join(home, "empty.json"), "w") as out:
            out.write('{"games": []}')
        os.makedirs(os.path.join(work, "cheats"))
        made = run([self.program("tovrik-cli"), "cheats", "import", os.path.join(home, "empty.json"),
                    os.path.join(work, "cheats", "pccheats.fcd")], env=env)
        self.assertEqual(made.returncode, 0, made.stderr)
        program = subprocess.Popen([self.program("Tovrik"), "--virtual-cartridge", os.path.join(home, "vcart"),
                                    "--data-root", work, "--settings", os.path.join(home, "s.ini")],
                                   cwd=work, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        try:
            deadline = time.monotonic() + WINDOW_WAIT_S
            windows = ""
            while not windows and program.poll() is None and time.monotonic() < deadline:
                windows = run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % WINDOW_TITLE], env=env).stdout.strip()
                time.sleep(0.2)
            self.assertTrue(windows, "no window; the program said: %s" % (program.stderr.read() if program.poll() is not None else ""))
            program.send_signal(signal.SIGTERM)
            self.assertEqual(program.wait(STEP_TIMEOUT_S), 0)
        finally:
            if program.poll() is None:
                program.kill()
                program.wait()
            program.stderr.close()
            xserver.terminate()
            xserver.wait(STEP_TIMEOUT_S)
        with open(os.path.join(env["XDG_DATA_HOME"], "Kelvane", "components", LINK_CLASS)) as entry:
            self.assertEqual(entry.read(),
                             os.path.realpath(os.path.join(self.root, "lib", "tovrik", "libVestrel.so")) + "\n")


class DebianPackage(InstalledTree, unittest.TestCase):
    prefix = "/usr"

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="tovrik-deb-")
        made = run([ARGS.cpack, "-G", "DEB", "--config", os.path.join(ARGS.build, "CPackConfig.cmake"),
                    "-B", os.path.join(cls.scratch, "out")])
        if made.returncode != 0:
            raise AssertionError("cpack failed:\n" + made.stdout + made.stderr)
        packages = glob.glob(os.path.join(cls.scratch, "out", "*.deb"))
        if len(packages) != 1:
            raise AssertionError("cpack made %s" % packages)
        cls.package = packages[0]
        unpacked = os.path.join(cls.scratch, "root")
        if run(["dpkg", "-x", cls.package, unpacked]).returncode != 0:
            raise AssertionError("dpkg -x failed")
        cls.root = os.path.join(unpacked, "usr")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def test_the_package_names_its_dependencies(self):
        fields = run(["dpkg-deb", "-f", self.package, "Package", "Version", "Depends"]).stdout
        self.assertIn("Package: tovrik\n", fields)
        self.assertIn("Version: %s\n" % ARGS.version, fields)
        depends = re.search(r"^Depends: (.*)$", fields, re.M).group(1)
        for needed in ("libqt6widgets6", "libhidapi-hidraw0", "libusb-1.0-0", "libcurl4", "libpugixml1v5",
                       "libsodium23", "libsqlite3-0", "libsecret-1-0", "qt6-qpa-plugins"):
            self.assertIn(needed, depends)
        self.assertNotIn("tovrik", depends)

    def test_lintian_finds_no_error_and_no_warning(self):
        # The informational and pedantic tags it still shows are explained in
        # packaging/debian/lintian-notes.txt; errors and warnings are mended.
        result = run(["lintian", "--fail-on", "error,warning", self.package])
        found = [line for line in result.stdout.splitlines() if re.match(r"^[EW]: ", line)]
        self.assertEqual((result.returncode, found), (0, []), result.stdout + result.stderr)

    def test_the_maintainer_is_the_project(self):
        maintainer = run(["dpkg-deb", "-f", self.package, "Maintainer"]).stdout.strip()
        self.assertRegex(maintainer, r"^Tovrik developers <[^@\s]+@[^@\s]+\.[a-z]+>$")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--cpack", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
