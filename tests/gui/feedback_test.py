"""What the window shows after each action, under a window manager with real input: the passing
confirmation of a write, details panels that follow the selection, the keyboard's open and close,
undo of a deleted game written back to the cartridge, a restore's kept copy listed at once, and
the drag image and target mark of a drag."""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
import gui_harness as gh  # noqa: E402

PC_LIST = (26, 106, 252, 222)
CARTRIDGE_LIST = (362, 106, 234, 222)
PC_DETAILS = (26, 340, 252, 78)
ROW_ICON_PROBE = (2, 8)  # a pixel of a list icon's opaque fill
NOTICE_BAND = (150, 292, 340, 20)  # across the bottom of both panes, where the notice is centred


class Feedback(gh.WindowManagerCase):
    def start(self, **kwargs):
        p = super().start(**kwargs)
        # The window manager may have placed the frameless window elsewhere than the test expects.
        x, y, _, _ = p.window_geometry(self.window)
        self.origin_shift = (x - gh.ORIGIN[0], y - gh.ORIGIN[1])
        return p

    # Reading the screen.
    def crop(self, shot, area):
        left, top = self.at(area[0], area[1])
        return shot.crop((left, top, left + area[2], top + area[3]))

    def region(self, name, area):
        return list(self.crop(self.shot(name), area).getdata())

    def row_tops(self, shot, area, icon_number):
        """The screen rows where rows with list icon `icon_number` start, at indent 0 or 1."""
        icon = gh.skin_picture(self.SOURCE, "icons/list-%02d.png" % icon_number)
        colour = icon.getpixel(ROW_ICON_PROBE)
        left, top = self.at(area[0], area[1])
        tops = []
        for indent in (0, 1, 2):
            x = left + indent * 16 + ROW_ICON_PROBE[0]
            y = top
            while y < top + area[3]:
                if shot.getpixel((x, y)) == colour and (y == top or shot.getpixel((x, y - 1)) != colour):
                    tops.append(y - ROW_ICON_PROBE[1])
                y += 1
        return sorted(tops)

    def click_row(self, p, area, icon_number, index=0):
        tops = gh.wait_for("rows with icon %d" % icon_number,
                           lambda: self.row_tops(self.shot("rows"), area, icon_number))
        left, _ = self.at(area[0], area[1])
        p.click(left + 60, tops[index] + 8)
        return tops[index]

    def notice_band(self, name):
        """The screen where the notice band lies: over the bottom of the two panes."""
        return self.region(name, NOTICE_BAND)

    def test_a_write_shows_a_passing_confirmation_inside_the_window(self):
        p = self.start()
        self.click_row(p, PC_LIST, 7)
        self.press(1)
        p.move(*self.button_centre(12))
        time.sleep(0.3)
        before = self.notice_band("before")
        self.press(12)
        gh.wait_for("the notice's line", lambda: any(
            l.startswith("notice: Written to the cartridge: 1 game, ") and l.endswith(" of the cheat memory")
            for l in p.lines))
        shown = time.monotonic()
        gh.wait_for("the notice on the screen", lambda: self.notice_band("notice") != before, timeout=1.0)
        # A dark band with light text: far more dark pixels than before, and some light ones.
        band = self.notice_band("notice-pixels")
        self.assertGreater(sum(1 for r, g, b in band if r + g + b > 600), 20)
        gh.wait_for("the notice to fade", lambda: self.notice_band("faded") == before, timeout=8.0)
        self.assertLess(time.monotonic() - shown, 8.0)
        self.assertEqual(p.messages(), [])  # no box was shown for it
        self.assertEqual(p.cartridge_games(self.scratch), ["Alpha Quest"])

    def test_the_details_panel_follows_the_arrow_keys_a_rename_and_a_delete(self):
        p = self.start()
        self.click_row(p, PC_LIST, 7)
        first = gh.wait_for("details of the first game", lambda: self.region("d1", PC_DETAILS))
        p.key("Down")
        gh.wait_for("details of the second game", lambda: self.region("d2", PC_DETAILS) != first)
        p.key("Up")
        gh.wait_for("details of the first game again", lambda: self.region("d3", PC_DETAILS) == first)
        p.key("F2")
        p.focus("Edit Game Name")
        p.key("ctrl+a")
        p.xdotool("type", "--delay", "20", "Beta Quest Renamed")
        p.answer_box("Edit Game Name")
        renamed = gh.wait_for("details of the renamed game", lambda: (lambda r: r if r != first else None)(
            self.region("d4", PC_DETAILS)))
        p.key("Delete")
        p.answer_box("Confirm")
        gh.wait_for("details of the deleted game gone", lambda: self.region("d5", PC_DETAILS) != renamed)
        background = gh.skin_picture(self.SOURCE, "main/background.bmp")
        crop = background.crop((PC_DETAILS[0], PC_DETAILS[1], PC_DETAILS[0] + PC_DETAILS[2],
                                PC_DETAILS[1] + PC_DETAILS[3]))
        gh.wait_for("an empty details panel", lambda: self.region("d6", PC_DETAILS) == list(crop.getdata()))

    def test_enter_opens_a_game_and_left_closes_it(self):
        p = self.start()
        self.click_row(p, PC_LIST, 7)
        self.assertEqual(self.row_tops(self.shot("closed"), PC_LIST, 11), [self.row_tops(self.shot("c"), PC_LIST, 11)[0]])
        p.key("Return")
        gh.wait_for("the game's rows", lambda: len(self.row_tops(self.shot("open"), PC_LIST, 11)) >= 2)
        p.key("Left")
        gh.wait_for("the game closed", lambda: len(self.row_tops(self.shot("closed2"), PC_LIST, 11)) == 1)

    def test_ctrl_z_brings_a_deleted_game_back_and_the_write_keeps_it(self):
        p = self.start()
        self.click_row(p, PC_LIST, 7, 0)
        self.press(1)
        self.click_row(p, PC_LIST, 7, 1)
        self.press(1)
        p.key("ctrl+s")
        gh.wait_for("both games on the cartridge",
                    lambda: p.cartridge_games(self.scratch) == ["Alpha Quest", "Zeta Racer"])
        self.click_row(p, CARTRIDGE_LIST, 7, 0)
        p.key("Delete")
        p.answer_box("Confirm")
        gh.wait_for("one game left in the pane", lambda: len(self.row_tops(self.shot("del"), CARTRIDGE_LIST, 7)) == 1)
        p.xdotool("windowfocus", "--sync", self.window)
        p.key("ctrl+z")
        gh.wait_for("the game back in the pane", lambda: len(self.row_tops(self.shot("undo"), CARTRIDGE_LIST, 7)) == 2)
        p.key("ctrl+shift+z")
        gh.wait_for("the delete made again", lambda: len(self.row_tops(self.shot("redo"), CARTRIDGE_LIST, 7)) == 1)
        p.key("ctrl+z")
        gh.wait_for("the game back again", lambda: len(self.row_tops(self.shot("undo2"), CARTRIDGE_LIST, 7)) == 2)
        p.key("ctrl+s")
        time.sleep(1)
        self.assertEqual(p.cartridge_games(self.scratch), ["Alpha Quest", "Zeta Racer"])
        # Back at the written state the cartridge's list is not modified: closing asks nothing.
        self.press(13)
        self.assertEqual(p.wait_exit(), 0)
        self.assertFalse([m for m in p.messages() if "OK to Save changes" in m])

    def test_a_restores_kept_copy_is_listed_at_once(self):
        p = self.start()
        self.press(6)
        self.press(2)
        p.type_into("Edit Save Game", "Level two")
        p.answer_box("Edit Save Game")
        gh.wait_for("the backup's line", lambda: any(l.startswith("notice: Backed up to the PC: ") for l in p.lines))
        saves_before = gh.wait_for("the backup listed", lambda: self.row_tops(self.shot("saves"), PC_LIST, 0))
        self.assertEqual(len(saves_before), 1)
        p.click(self.at(PC_LIST[0], 0)[0] + 60, saves_before[0] + 8)
        self.press(1)
        p.answer_box("Copy Savegame")
        gh.wait_for("the restore's line", lambda: any(l.startswith("notice: Restored to the cartridge: ") for l in p.lines))
        gh.wait_for("the kept copy listed", lambda: len(self.row_tops(self.shot("kept"), PC_LIST, 0)) == 2)

    def test_a_drag_shows_its_image_under_the_pointer_and_marks_the_target_pane(self):
        p = self.start()
        top = self.click_row(p, PC_LIST, 7)
        left, _ = self.at(PC_LIST[0], PC_LIST[1])
        start = (left + 60, top + 8)
        end = self.at(CARTRIDGE_LIST[0] + 100, CARTRIDGE_LIST[1] + 120)
        p.xdotool("mousemove", "--sync", str(start[0]), str(start[1]), "mousedown", "1")
        for step in range(1, 9):
            p.xdotool("mousemove", "--sync", str(start[0] + (end[0] - start[0]) * step // 8),
                      str(start[1] + (end[1] - start[1]) * step // 8))
        time.sleep(0.3)
        shot = self.shot("dragging")
        p.xdotool("mouseup", "1")
        icon = gh.skin_picture(self.SOURCE, "icons/list-07.png").getpixel(ROW_ICON_PROBE)
        # The dragged row's icon lies where it was grabbed relative to the pointer.
        icon_at = (end[0] - 60 + ROW_ICON_PROBE[0], end[1] - 8 + ROW_ICON_PROBE[1])
        self.assertEqual(shot.getpixel(icon_at), icon)
        # The cartridge pane, which takes the drop, is framed.
        frame = self.crop(shot, (CARTRIDGE_LIST[0], CARTRIDGE_LIST[1], CARTRIDGE_LIST[2], 3))
        background = gh.skin_picture(self.SOURCE, "main/background.bmp").crop(
            (CARTRIDGE_LIST[0], CARTRIDGE_LIST[1], CARTRIDGE_LIST[0] + CARTRIDGE_LIST[2], CARTRIDGE_LIST[1] + 3))
        self.assertNotEqual(list(frame.getdata()), list(background.getdata()))
        gh.wait_for("the game copied by the drop", lambda: len(self.row_tops(self.shot("dropped"), CARTRIDGE_LIST, 7)) == 1)


if __name__ == "__main__":
    gh.main()
