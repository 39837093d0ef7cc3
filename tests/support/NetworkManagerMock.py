'''NetworkManager as the dial-up tests meet it: python-dbusmock's template
plus what a real NetworkManager does on the paths the program takes.

- ActivateConnection without a device binds the first free device the
  profile fits, reuses the lowest free active-connection path, and brings the
  connection up through "activating" from the main loop, as NetworkManager
  does after it has answered.
- A profile whose login setting lacks a stored password (or keeps it with the
  agent-owned / not-saved flags) gets it from the registered secret agents,
  asked in order of registration; only secret keys are taken from their
  answer. Without an answer the activation fails. What an agent supplied is
  kept per profile (GetSuppliedSecrets) and never written into the profile.
- Devices made by AddDialUpDevice carry Device.Statistics. Their link's
  counters start over at 0 with every activation; the published RxBytes and
  TxBytes follow the link (SetTraffic) only while RefreshRateMs is not 0, every
  RefreshRateMs, as NetworkManager documents.
- Started with parameters {"links": [...]}, it finds links up as a
  NetworkManager that restarts finds those it left up: each link
  {"device": NAME, "iface": ..., "ip_iface": ..., "device_type": N,
  "profile": SETTINGS, "rx": N, "tx": N} is a device, a profile and an
  activated connection with those counters, all in place before the first
  call is answered.

Load it with: python3 -m dbusmock --system --template PATH/NetworkManagerMock.py
'''

import time

import dbus
import dbus.exceptions
from gi.repository import GLib

import dbusmock
from dbusmock import MOCK_IFACE
# The stock template's methods (AddEthernetDevice, AddActiveConnection, ...)
# stay available: they are picked up from this module's names.
from dbusmock.templates.networkmanager import *  # noqa: F401,F403 pylint: disable=wildcard-import,unused-wildcard-import
from dbusmock.templates import networkmanager as stock

BUS_NAME = stock.BUS_NAME
MAIN_OBJ = stock.MAIN_OBJ
SYSTEM_BUS = True
IS_OBJECT_MANAGER = True

MANAGER_OBJ = stock.MANAGER_OBJ
MANAGER_IFACE = stock.MANAGER_IFACE
DEVICE_IFACE = stock.DEVICE_IFACE
ACTIVE_IFACE = stock.ACTIVE_CONNECTION_IFACE
STATS_IFACE = 'org.freedesktop.NetworkManager.Device.Statistics'
AGENT_MANAGER_OBJ = '/org/freedesktop/NetworkManager/AgentManager'
AGENT_MANAGER_IFACE = 'org.freedesktop.NetworkManager.AgentManager'
AGENT_OBJ = '/org/freedesktop/NetworkManager/SecretAgent'
AGENT_IFACE = 'org.freedesktop.NetworkManager.SecretAgent'

ACTIVATING = 1
ACTIVATED = 2
DEACTIVATED = 4

# NMDeviceType -> the profile types a device of that type can carry.
DEVICE_FITS = {
    1: ('802-3-ethernet', 'pppoe'),  # ethernet
    5: ('bluetooth',),  # bluetooth
    8: ('gsm', 'cdma'),  # modem
    12: ('adsl',),  # adsl
}
# Secrets of the login settings (nothing else is taken from an agent).
SECRET_KEYS = ('password', 'pin')

# Registered secret agents, oldest first: (unique bus name, identifier).
AGENTS = []
# Profile path -> the secrets an agent supplied for its last activation.
SUPPLIED = {}
# Device path -> [rx, tx] of its current link, and when they were last published.
LINKS = {}
PUBLISHED_AT = {}


def login_setting(settings):
    ctype = str(settings['connection']['type'])
    if ctype in ('gsm', 'cdma', 'pppoe', 'adsl'):
        return ctype
    if ctype == 'bluetooth' and str(settings.get('bluetooth', {}).get('type', '')) == 'dun':
        return 'cdma' if 'cdma' in settings else 'gsm'
    return None


def needs_secrets(settings, setting):
    values = settings.get(setting, {})
    flags = int(values.get('password-flags', 0))
    if flags & 4:  # not required
        return False
    return 'password' not in values or (flags & 3) != 0


def load(mock, parameters):
    stock.load(mock, parameters)
    nm = dbusmock.get_object(MANAGER_OBJ)
    nm.activate_connection = activate_connection
    nm.deactivate_connection = deactivate_connection
    mock.AddObject(AGENT_MANAGER_OBJ, AGENT_MANAGER_IFACE, {}, [])
    # NMMetered of the primary connection; tests set it with the mock's SetProperty.
    nm.AddProperty(MANAGER_IFACE, 'Metered', dbus.UInt32(0))
    for link in parameters.get('links', []):
        boot_link(nm, link)
    GLib.timeout_add(50, publish_statistics)


def boot_link(nm, link):
    dev = AddDialUpDevice(nm, link['device'], link['iface'], link['ip_iface'], dbus.UInt32(link['device_type']))
    conn = stock.SettingsAddConnection(dbusmock.get_object(stock.SETTINGS_OBJ), link['profile'])
    AddActiveConnection(nm, [dev], conn, '/', str(free_path(nm)), dbus.UInt32(ACTIVATED))
    rx, tx = int(link.get('rx', 0)), int(link.get('tx', 0))
    LINKS[dev] = [rx, tx]
    stats = dbusmock.get_object(dev).props[STATS_IFACE]
    stats['RxBytes'] = dbus.UInt64(rx)
    stats['TxBytes'] = dbus.UInt64(tx)


def free_path(nm):
    active = nm.Get(MANAGER_IFACE, 'ActiveConnections')
    count = 0
    while dbus.ObjectPath(f'/org/freedesktop/NetworkManager/ActiveConnection/{count}') in active:
        count += 1
    return count


def pick_device(nm, ctype):
    for path in nm.GetDevices():
        dev = dbusmock.get_object(path)
        dtype = int(dev.Get(DEVICE_IFACE, 'DeviceType'))
        if ctype in DEVICE_FITS.get(dtype, ()) and str(dev.Get(DEVICE_IFACE, 'ActiveConnection')) == '/':
            return path
    raise dbus.exceptions.DBusException('No suitable device found for this connection',
                                        name=MANAGER_IFACE + '.UnknownDevice')


def activate_connection(nm, conn, dev, specific):
    try:
        settings = dbusmock.get_object(conn).settings
    except KeyError as e:
        raise dbus.exceptions.DBusException(f'Connection {conn} does not exist',
                                            name=MANAGER_IFACE + '.UnknownConnection') from e
    if str(dev) == '/':
        dev = pick_device(nm, str(settings['connection']['type']))
    count = free_path(nm)
    active = AddActiveConnection(nm, [dev], conn, specific, str(count), dbus.UInt32(ACTIVATING))
    # A new link: its counters start over; what is published stays until
    # the next refresh.
    LINKS[str(dev)] = [0, 0]
    SUPPLIED.pop(str(conn), None)
    GLib.idle_add(lambda: go_on(nm, active, str(conn)) and False)
    return dbus.ObjectPath(active)


def go_on(nm, active, conn):
    settings = dbusmock.get_object(conn).settings
    setting = login_setting(settings)
    if setting and needs_secrets(settings, setting):
        ask_agents(nm, active, conn, setting, list(AGENTS))
    else:
        set_state(nm, active, ACTIVATED)
    return True


def without_secrets(settings):
    return dbus.Dictionary({
        name: dbus.Dictionary({k: v for k, v in values.items() if k not in SECRET_KEYS}, signature='sv')
        for name, values in settings.items()
    }, signature='sa{sv}')


def ask_agents(nm, active, conn, setting, left):
    if not left:
        drop(nm, active)  # no secrets: the activation fails
        return
    sender = left[0][0]
    settings = dbusmock.get_object(conn).settings

    def answered(secrets):
        given = {str(k): v for k, v in secrets.get(setting, {}).items() if str(k) in SECRET_KEYS}
        if not given:
            ask_agents(nm, active, conn, setting, left[1:])
            return
        SUPPLIED[conn] = {setting: given}
        set_state(nm, active, ACTIVATED)

    def refused(_error):
        ask_agents(nm, active, conn, setting, left[1:])

    nm.connection.call_async(sender, AGENT_OBJ, AGENT_IFACE, 'GetSecrets', 'a{sa{sv}}osasu',
                             (without_secrets(settings), dbus.ObjectPath(conn), setting, dbus.Array([], signature='s'),
                              dbus.UInt32(1)), answered, refused, timeout=10.0)


def set_state(nm, active, state):
    if active in dbusmock.mockobject.objects:
        nm.SetProperty(active, ACTIVE_IFACE, 'State', dbus.UInt32(state, variant_level=1))


def drop(nm, active):
    '''The connection goes down and leaves the list, as the line drops.'''
    if active not in dbusmock.mockobject.objects:
        return
    set_state(nm, active, DEACTIVATED)
    for dev in dbusmock.get_object(active).Get(ACTIVE_IFACE, 'Devices'):
        nm.SetDeviceDisconnected(dev)
    actives = nm.Get(MANAGER_IFACE, 'ActiveConnections')
    if dbus.ObjectPath(active) in actives:
        actives.remove(dbus.ObjectPath(active))
        nm.SetProperty(MANAGER_OBJ, MANAGER_IFACE, 'ActiveConnections', actives)
    nm.object_manager_emit_removed(active)
    nm.RemoveObject(active)


def deactivate_connection(nm, active):
    if str(active) not in dbusmock.mockobject.objects:
        raise dbus.exceptions.DBusException('The connection was not active',
                                            name=MANAGER_IFACE + '.ConnectionNotActive')
    drop(nm, str(active))


def publish_statistics():
    now = time.monotonic()
    for dev, (rx, tx) in list(LINKS.items()):
        obj = dbusmock.mockobject.objects.get(dev)
        if obj is None or STATS_IFACE not in obj.props:
            continue
        stats = obj.props[STATS_IFACE]
        rate = int(stats['RefreshRateMs'])
        if rate == 0 or now - PUBLISHED_AT.get(dev, 0) < rate / 1000:
            continue
        PUBLISHED_AT[dev] = now
        if int(stats['RxBytes']) == rx and int(stats['TxBytes']) == tx:
            continue
        stats['RxBytes'] = dbus.UInt64(rx)
        stats['TxBytes'] = dbus.UInt64(tx)
        obj.EmitSignal('org.freedesktop.DBus.Properties', 'PropertiesChanged', 'sa{sv}as',
                       [STATS_IFACE, dbus.Dictionary({'RxBytes': dbus.UInt64(rx), 'TxBytes': dbus.UInt64(tx)},
                                                     signature='sv'), dbus.Array([], signature='s')])
    return True


@dbus.service.method(MOCK_IFACE, in_signature='sssu', out_signature='s')
def AddDialUpDevice(self, device_name, iface_name, ip_iface_name, device_type):
    '''A device with statistics (RefreshRateMs 0, counters 0) of an
    NMDeviceType: 1 ethernet (PPPoE), 5 bluetooth, 8 modem, 12 adsl.'''
    path = '/org/freedesktop/NetworkManager/Devices/' + device_name
    self.AddObject(path, DEVICE_IFACE, {
        'DeviceType': dbus.UInt32(device_type),
        'State': dbus.UInt32(30),
        'StateReason': (dbus.UInt32(30), dbus.UInt32(0)),
        'Interface': iface_name,
        'IpInterface': ip_iface_name,
        'ActiveConnection': dbus.ObjectPath('/'),
        'AvailableConnections': dbus.Array([], signature='o'),
        'Managed': True,
        'Driver': 'dbusmock',
    }, [])
    dbusmock.get_object(path).AddProperties(STATS_IFACE, {
        'RefreshRateMs': dbus.UInt32(0),
        'RxBytes': dbus.UInt64(0),
        'TxBytes': dbus.UInt64(0),
    })
    self.object_manager_emit_added(path)
    nm = dbusmock.get_object(MANAGER_OBJ)
    devices = nm.Get(MANAGER_IFACE, 'Devices')
    devices.append(dbus.ObjectPath(path))
    nm.Set(MANAGER_IFACE, 'Devices', devices)
    nm.EmitSignal(MANAGER_IFACE, 'DeviceAdded', 'o', [path])
    LINKS.setdefault(path, [0, 0])
    return path


@dbus.service.method(MOCK_IFACE, in_signature='stt', out_signature='')
def SetTraffic(_self, device, rx, tx):
    '''The counters of the device's current link.'''
    LINKS[str(device)] = [int(rx), int(tx)]


@dbus.service.method(MOCK_IFACE, in_signature='s', out_signature='')
def DropActiveConnection(_self, active):
    '''The line drops: the connection goes down without being asked.'''
    drop(dbusmock.get_object(MANAGER_OBJ), str(active))


@dbus.service.method(MOCK_IFACE, in_signature='s', out_signature='a{sa{sv}}')
def GetSuppliedSecrets(_self, conn):
    '''What a secret agent supplied for the profile's last activation.'''
    return dbus.Dictionary({k: dbus.Dictionary(v, signature='sv') for k, v in SUPPLIED.get(str(conn), {}).items()},
                           signature='sa{sv}')


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='as')
def GetSecretAgents(_self):
    '''The identifiers of the registered secret agents.'''
    return dbus.Array([identifier for _, identifier in AGENTS], signature='s')


@dbus.service.method(AGENT_MANAGER_IFACE, in_signature='s', out_signature='', sender_keyword='sender')
def Register(_self, identifier, sender=None):
    AGENTS[:] = [a for a in AGENTS if a[0] != sender]
    AGENTS.append((sender, str(identifier)))


@dbus.service.method(AGENT_MANAGER_IFACE, in_signature='su', out_signature='', sender_keyword='sender')
def RegisterWithCapabilities(_self, identifier, _capabilities, sender=None):
    Register(_self, identifier, sender=sender)


@dbus.service.method(AGENT_MANAGER_IFACE, in_signature='', out_signature='', sender_keyword='sender')
def Unregister(_self, sender=None):
    AGENTS[:] = [a for a in AGENTS if a[0] != sender]
