#!/usr/bin/env python3
"""Chooses free loopback ports for one test service and writes them down.

    take-ports.py PORTS_FILE WANTED...

Each WANTED is NAME (one port) or NAME_MIN:NAME_MAX:COUNT (COUNT consecutive
ports, e.g. vsftpd's passive range). A name already set in the environment
keeps its value; the others get ports that nothing on 127.0.0.1 listens on and
that no other service of this kind on the machine has taken. PORTS_FILE gets
one NAME=PORT line each (written whole, then moved in place), which the start
script sources and the tests read (tests/support/ServicePorts.h).

Taken ports are also noted in REGISTRY (one file per port naming the PORTS_FILE
that took it), so that two test runs on one machine, in two checkouts or two
build folders, never get the same port even before the servers have bound them
(vsftpd binds a passive port only when a client asks for one). A note counts
only while its PORTS_FILE still lists that port: the stop scripts remove the
PORTS_FILE, and a build folder that is deleted takes its notes with it.
"""
import fcntl
import os
import random
import socket
import sys

REGISTRY = "/tmp/orvelta-test-ports"
# Consecutive ranges come from below Linux's ephemeral range (32768-60999), where
# the kernel never hands out ports for outgoing connections or bind(0).
RANGE_LOW, RANGE_HIGH = 20000, 32700


def listed_ports(ports_file):
    try:
        with open(ports_file, encoding="ascii") as f:
            return {line.split("=", 1)[1].strip() for line in f if "=" in line}
    except OSError:
        return set()


def taken_by_others(port, ports_file):
    try:
        with open(os.path.join(REGISTRY, str(port)), encoding="utf-8") as f:
            owner = f.read().strip()
    except OSError:
        return False
    return owner != ports_file and str(port) in listed_ports(owner)


def bindable(port):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        try:
            s.bind(("127.0.0.1", port))
            return True
        except OSError:
            return False


def free_single(ports_file, chosen):
    for _ in range(200):
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        if port not in chosen and not taken_by_others(port, ports_file):
            return port
    sys.exit("[svc] found no free port on 127.0.0.1")


def free_range(count, ports_file, chosen):
    for _ in range(500):
        first = random.randrange(RANGE_LOW, RANGE_HIGH - count)
        ports = range(first, first + count)
        if all(p not in chosen and not taken_by_others(p, ports_file) and bindable(p) for p in ports):
            return first
    sys.exit(f"[svc] found no {count} consecutive free ports on 127.0.0.1")


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    ports_file = os.path.abspath(sys.argv[1])
    if not os.path.isdir(REGISTRY):
        os.makedirs(REGISTRY, exist_ok=True)
        os.chmod(REGISTRY, 0o1777)  # like /tmp: every user's test runs note their ports here
    values, chosen = [], set()
    with open(os.path.join(REGISTRY, ".lock"), "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        for wanted in sys.argv[2:]:
            if ":" in wanted:
                low, high, count = wanted.split(":")
                count = int(count)
                if os.environ.get(low) and os.environ.get(high):
                    first, last = int(os.environ[low]), int(os.environ[high])
                else:
                    first = free_range(count, ports_file, chosen)
                    last = first + count - 1
                values += [(low, first), (high, last)]
                chosen.update(range(first, last + 1))
            else:
                port = int(os.environ[wanted]) if os.environ.get(wanted) else free_single(ports_file, chosen)
                values.append((wanted, port))
                chosen.add(port)
        for port in chosen:
            note = os.path.join(REGISTRY, str(port))
            with open(note + ".new", "w", encoding="utf-8") as f:
                f.write(ports_file + "\n")
            os.replace(note + ".new", note)
        os.makedirs(os.path.dirname(ports_file), exist_ok=True)
        with open(ports_file + ".new", "w", encoding="ascii") as f:
            f.writelines(f"{name}={port}\n" for name, port in values)
        os.replace(ports_file + ".new", ports_file)


if __name__ == "__main__":
    main()
