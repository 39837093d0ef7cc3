#!/usr/bin/python3
# A stand-in for GNOME's keyring prompter (gcr-prompter) on with-keyring.sh's
# private session bus: it shows nothing and turns every prompt down, as a
# user's "Cancel" does, once the file $KEYRING_PROMPT_DIR/cancel exists. For
# each prompt it appends a line to $KEYRING_PROMPT_DIR/shown, so a test can
# wait until the keyring asks and count how often it did.
# Protocol (gcr's org.gnome.keyring.internal.Prompter): the keyring daemon
# calls BeginPrompting(callback); the prompter answers PromptReady("") on the
# caller's callback object when it can prompt; PerformPrompt(callback, type,
# properties, exchange) shows a prompt, answered by PromptReady("yes"|"no",
# properties, exchange); StopPrompting(callback) ends, answered by PromptDone.
import os

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

PROMPTER = 'org.gnome.keyring.internal.Prompter'
CALLBACK = 'org.gnome.keyring.internal.Prompter.Callback'
DIR = os.environ['KEYRING_PROMPT_DIR']


def call_back(bus, caller, path, method, *args):
    # Not waited for: the caller may be calling us at the same moment.
    bus.get_object(caller, path, introspect=False).get_dbus_method(method, CALLBACK)(
        *args, reply_handler=lambda *_: None, error_handler=lambda *_: None)


class Prompter(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, '/org/gnome/keyring/Prompter')
        self.bus = bus

    def ready(self, caller, path, reply):
        call_back(self.bus, caller, path, 'PromptReady', reply, dbus.Dictionary({}, signature='sv'), '')

    @dbus.service.method(PROMPTER, in_signature='o', sender_keyword='caller')
    def BeginPrompting(self, path, caller):
        GLib.idle_add(lambda: self.ready(caller, path, '') and False)

    @dbus.service.method(PROMPTER, in_signature='osa{sv}s', sender_keyword='caller')
    def PerformPrompt(self, path, kind, properties, exchange, caller):
        with open(os.path.join(DIR, 'shown'), 'a') as shown:
            shown.write(kind + '\n')

        def answer_when_cancelled():
            if not os.path.exists(os.path.join(DIR, 'cancel')):
                return True  # look again
            self.ready(caller, path, 'no')
            return False
        GLib.timeout_add(20, answer_when_cancelled)

    @dbus.service.method(PROMPTER, in_signature='o', sender_keyword='caller')
    def StopPrompting(self, path, caller):
        GLib.idle_add(lambda: call_back(self.bus, caller, path, 'PromptDone') and False)


dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
session = dbus.SessionBus()
prompter = Prompter(session)
name = dbus.service.BusName('org.gnome.keyring.SystemPrompter', session)
GLib.MainLoop().run()
