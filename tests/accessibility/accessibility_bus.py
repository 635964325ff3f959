#!/usr/bin/python3
"""The app as a screen reader meets it: the real AT-SPI bus, the app in an X window of the test's own.

Run inside a session bus of its own (dbus-run-session); the app binary is the first argument. Starts Xvfb, the
accessibility bus launcher and the app on a home folder with two accounts, turns accessibility on as a screen
reader does, then walks the tree of showing objects of each screen and presses buttons through their
accessibility action.
"""
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import pyatspi

APP_BINARY = None
SECRET = "JBSWY3DPEHPK3PXP"
ACCOUNTS = """{
  "accounts": {
    "list": [
      {"name": "Alpha", "secret": "%s", "issuer": "Mirrowdale", "digits": 6, "period": 30},
      {"name": "Beta", "secret": "%s", "issuer": "Northwind", "digits": 6, "period": 30}
    ]
  }
}
""" % (SECRET, SECRET)

# Roles a user acts on, and so must hear a name for.
ACTIONABLE_ROLES = {"push button", "toggle button", "check box", "radio button", "text", "entry", "password text",
                    "combo box", "menu item", "link", "slider", "spin button", "list item"}


def wait_for(condition, timeout=10.0, step=0.1):
    """condition()'s first true value within timeout seconds, else its last value."""
    deadline = time.monotonic() + timeout
    value = condition()
    while not value and time.monotonic() < deadline:
        time.sleep(step)
        value = condition()
    return value


class Session:
    """Xvfb and the accessibility bus, the app started on them, and the home folder they share."""

    def __init__(self, binary):
        self.home = tempfile.TemporaryDirectory(prefix="velmar-a11y-")
        self.processes = []
        self.env = dict(os.environ)
        self.env.pop("QT_QPA_PLATFORM", None)
        self.env.pop("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", None)
        home = self.home.name
        self.env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
                        XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_RUNTIME_DIR=home)
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "800x800x24",
                                 "-nolisten", "tcp"], pass_fds=(write_end,), stderr=subprocess.DEVNULL)
        self.processes.append(xvfb)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            self.env["DISPLAY"] = ":" + numbers.readline().strip()
        os.environ.update(DISPLAY=self.env["DISPLAY"], HOME=home, XDG_RUNTIME_DIR=home)
        self.start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
        # What a screen reader does on start: it tells the desktop's applications that one is listening.
        wait_for(lambda: self.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                                   "/org/a11y/bus", "org.freedesktop.DBus.Properties.Set",
                                   "string:org.a11y.Status", "string:IsEnabled",
                                   "variant:boolean:true"]).returncode == 0)
        self.binary = binary
        self.app = None

    def start_app(self):
        """The app on a store of two accounts, Alpha selected."""
        store = os.path.join(self.home.name, "data", "velmar", "accounts.json")
        os.makedirs(os.path.dirname(store), exist_ok=True)
        with open(store, "w", encoding="utf-8") as f:
            f.write(ACCOUNTS)
        self.app = self.start([self.binary])

    def stop_app(self):
        self.app.kill()
        self.app.wait()
        self.processes.remove(self.app)

    def start(self, command):
        # A group of its own: the bus launcher's own bus daemon goes with it at the end.
        process = subprocess.Popen(command, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   start_new_session=True)
        self.processes.append(process)
        return process

    def run(self, command):
        return subprocess.run(command, env=self.env, capture_output=True, text=True, timeout=15)

    def clipboard(self):
        return self.run(["xclip", "-o", "-selection", "clipboard"]).stdout

    def close(self):
        for process in reversed(self.processes):
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except (PermissionError, ProcessLookupError):  # not a group leader (Xvfb), or gone
                process.kill()
            process.wait()
        self.home.cleanup()


class Shown:
    """One showing object as read in one walk: its role, name and action names, and the object itself."""

    def __init__(self, accessible):
        self.accessible = accessible
        self.role = accessible.getRoleName()
        self.name = accessible.name or ""
        self.actions = action_names(accessible)

    def __repr__(self):
        return "%s %r %s" % (self.role, self.name, self.actions)


def action_names(accessible):
    try:
        action = accessible.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def showing(root):
    """Every showing object under root, root included (a hidden object's children are not walked); an object
    that goes away while it is read is left out."""
    found = []

    def walk(accessible):
        try:
            if not accessible.getState().contains(pyatspi.STATE_SHOWING):
                return
            shown = Shown(accessible)
            children = list(accessible)
        except Exception:  # gone from the app between two calls
            return
        found.append(shown)
        for child in children:
            if child is not None:
                walk(child)

    walk(root)
    return found


def press(accessible):
    action = accessible.queryAction()
    names = action_names(accessible)
    assert "Press" in names, "%s %r has no Press action" % (accessible.getRoleName(), accessible.name)
    action.doAction(names.index("Press"))


class ScreenReaderTest(unittest.TestCase):
    session = None

    @classmethod
    def setUpClass(cls):
        cls.session = Session(APP_BINARY)

    @classmethod
    def tearDownClass(cls):
        cls.session.close()

    def setUp(self):
        self.session.start_app()
        self.frame = wait_for(self.find_frame, timeout=20)
        if not self.frame:
            self.session.stop_app()
            self.fail("the app's window never appeared on the accessibility bus")

    def tearDown(self):
        self.session.stop_app()

    @staticmethod
    def find_frame():
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            application = desktop.getChildAtIndex(i)
            if application is not None and application.name == "velmar":
                for window in application:
                    if window is not None and window.name == "Velmar":
                        return window
        return None

    def objects(self):
        return showing(self.frame)

    def find(self, role, name=None, pattern=None, timeout=5.0):
        """The first showing object of role with that name (or a name matching pattern), waited for."""
        def match():
            return next((shown.accessible for shown in self.objects()
                         if shown.role == role and (name is None or shown.name == name) and
                         (pattern is None or re.fullmatch(pattern, shown.name, re.DOTALL))), None)
        found = wait_for(match, timeout)
        self.assertIsNotNone(found, "no showing %s named %r" % (role, name or pattern))
        return found

    def check_screen(self, screen):
        """Every showing object a user acts on has a name, and no two showing buttons share one."""
        objects = self.objects()
        unnamed = [shown for shown in objects
                   if not shown.name and (shown.role in ACTIONABLE_ROLES or set(shown.actions) - {"SetFocus"})]
        self.assertEqual(unnamed, [], "unnamed controls on the %s screen" % screen)
        buttons = [shown.name for shown in objects if shown.role == "push button"]
        repeated = sorted({name for name in buttons if buttons.count(name) > 1})
        self.assertEqual(repeated, [], "buttons sharing a name on the %s screen" % screen)

    def wait_gone(self, role, name):
        """Waits until no showing object has role and name (a page that slides out, a popup that closes)."""
        gone = wait_for(lambda: not any(shown.role == role and shown.name == name for shown in self.objects()))
        self.assertTrue(gone, "%s %r still shows" % (role, name))

    def shown_code(self):
        return self.find("label", pattern=r"\d{3} \d{3}").name.replace(" ", "")

    def test_main_screen(self):
        self.find("push button", "Select Beta")
        self.check_screen("main")
        countdown = self.find("progress bar", pattern=r"Time left: \d+s")
        value = countdown.queryValue()
        seconds = int(re.search(r"\d+", countdown.name).group())
        self.assertEqual((value.minimumValue, value.maximumValue), (0, 30))
        self.assertLessEqual(abs(value.currentValue - seconds), 1)

    def test_copy_code_through_press_action(self):
        before = self.shown_code()
        press(self.find("push button", "Copy code"))
        copied = wait_for(lambda: self.session.clipboard().strip())
        # A new step may begin between the look and the press: the code copied is then the new one, which the label
        # shows from its next tick on.
        self.assertTrue(wait_for(lambda: copied in {before, self.shown_code()}),
                        "copied %r, shown %r then %r" % (copied, before, self.shown_code()))
        self.find("alert", pattern=".+")

    def test_row_buttons_act_on_their_row(self):
        press(self.find("push button", "Select Beta"))
        self.find("label", "Northwind")
        press(self.find("push button", "Delete Beta"))
        undo = self.find("push button", "Undo deleting Beta")
        self.find("alert", pattern=".*Beta.*")
        self.wait_gone("push button", "Select Beta")
        press(undo)
        self.find("push button", "Select Beta")

    def test_editor(self):
        press(self.find("push button", "Add account"))
        self.find("text", "Name")
        self.wait_gone("push button", "Add account")  # the main page has slid out
        self.check_screen("new account")
        # The type and the algorithm are choices a screen reader names by their labels, the choice as description.
        self.assertEqual(self.find("combo box", "Type").description, "Time-based (TOTP)")
        self.assertEqual(self.find("combo box", "Algorithm").description, "SHA-1")
        press(self.find("push button", "Cancel"))
        press(self.find("push button", "Edit Alpha"))
        self.wait_gone("push button", "Add account")
        self.check_screen("edit account")
        press(self.find("push button", "Show QR code"))
        self.find("push button", "Close")
        self.check_screen("QR code")
        press(self.find("push button", "Close"))
        self.wait_gone("push button", "Close")
        press(self.find("push button", "Cancel"))
        self.find("push button", "Select Alpha")

    def test_support_popup(self):
        press(self.find("push button", "Support development"))
        copy = self.find("push button", "Copy URL to Clipboard")
        self.check_screen("support")
        press(copy)
        self.assertTrue(wait_for(lambda: self.session.clipboard().startswith("https://")))

    def test_security_settings_and_the_aegis_vault(self):
        # The store is plain: its export control makes the TXT and HTML at once, and the settings lead to the vault.
        press(self.find("push button", "Security and lock"))
        vault = self.find("push button", "Export an Aegis vault…")
        self.check_screen("security settings")
        press(vault)
        self.find("password text", "Password")
        self.wait_gone("push button", "Export an Aegis vault…")
        self.check_screen("Aegis vault")
        press(self.find("push button", "Cancel"))
        self.wait_gone("password text", "Password")

    def test_export_and_restore_preview(self):
        press(self.find("push button", "Export backup to Downloads"))
        self.find("alert", pattern="Account Backup: .+")
        downloads = os.path.join(self.session.home.name, "Downloads")
        backups = wait_for(lambda: [name for name in os.listdir(downloads) if name.endswith(".txt")]
                           if os.path.isdir(downloads) else [])
        self.assertTrue(backups, "no backup in Downloads")
        # A second start hands the backup to the open window, as a file manager's "Open with" does.
        self.session.run([self.session.binary, os.path.join(downloads, backups[0])])
        self.find("push button", "Restore")
        self.check_screen("restore preview")
        self.find("check box", "Import Alpha (Mirrowdale)")
        press(self.find("push button", "Cancel"))
        self.wait_gone("push button", "Restore")


if __name__ == "__main__":
    APP_BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
