#!/usr/bin/env python3
"""Real clients: telnet ones against the telnet service as the socket unit runs it:
PuTTY (telnet, remote character set CP437) and inetutils' telnet in an xterm, on a
private Xvfb, keys through XTest (xdotool). Each client opens the coder form, fills
it and saves it; the form in the inbox must be byte-identical to the one a door on a
pty saves for the same keys. Then ssh to an sshd with the example's ForceCommand
(when run as root, which sshd needs). Bound in time; binds 127.0.0.1 only.

usage: real_clients.py QUARVEL_APPLY"""
import os
import pty
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time

APPLY = sys.argv[1]
STEP = 2.5  # seconds between steps: the title's fades and each screen's fade-in fit in it

# (keys for xdotool, bytes for the pty door) for each step after the title
KEYS = [
    (["key", "space"], b" "),
    (["key", "Return"], b"\r"),
    (["key", "Return"], b"\r"),  # the coder form
    (["key", "space", "Return"], b" \r"),  # a speciality ticked
    (["type", "Real Client"], b"Real Client"),
    (["key", "Return"], b"\r"),
    (["type", "Xtest Person"], b"Xtest Person"),
    (["key", "Next"], b"\x1b[6~"),  # Page Down: the form is done
    (["key", "y"], b"y"),
    (["key", "Escape"], b"\x1b"),
    (["key", "Escape"], b"\x1b"),
]


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def drain(fd, seconds):
    """Reads and drops what a pty shows for the given time, as a screen that nobody reads."""
    end = time.time() + seconds
    while time.time() < end:
        r, _, _ = select.select([fd], [], [], 0.05)
        if r:
            try:
                os.read(fd, 65536)
            except OSError:
                return


def expected_form(work):
    """The same keys to a door on a pty, which saves as the local program does."""
    inbox = os.path.join(work, "expected")
    os.mkdir(inbox)
    drop = os.path.join(work, "DOOR32.SYS")
    with open(drop, "w") as f:
        f.write("0\n0\n0\nBBS\n1\nReal\nexpected\n1\n60\n1\n1\n")
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(APPLY, [APPLY, "--door", drop, "--inbox", inbox])
    deadline = time.time() + 60
    drain(fd, STEP + 2)
    for _, data in KEYS:
        os.write(fd, data)
        drain(fd, STEP)
    while time.time() < deadline:
        done, _ = os.waitpid(pid, os.WNOHANG)
        if done:
            break
        drain(fd, 0.2)
    else:
        os.kill(pid, 9)
    return saved_forms_in(inbox, os.listdir(inbox))


def ssh_check(work, expected):
    """OpenSSH's sshd on a private port of 127.0.0.1 with ForceCommand, as the example
    Match block runs it, and ssh with a key: the ordinary terminal mode, saves in the
    inbox. The keys go through ssh's pty, paced as a person types."""
    d = os.path.join(work, "ssh")
    inbox = os.path.join(d, "inbox")
    os.makedirs(inbox)
    for key in ("host", "user"):
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", os.path.join(d, key)], check=True)
    shutil.copy(os.path.join(d, "user.pub"), os.path.join(d, "authorized_keys"))
    port = free_port()
    user = subprocess.run(["id", "-un"], capture_output=True, text=True).stdout.strip()
    with open(os.path.join(d, "sshd_config"), "w") as f:
        f.write("Port %d\nListenAddress 127.0.0.1\nHostKey %s/host\nPidFile %s/sshd.pid\n"
                "AuthorizedKeysFile %s/authorized_keys\nStrictModes no\nUsePAM no\nPasswordAuthentication no\n"
                "KbdInteractiveAuthentication no\nPermitRootLogin prohibit-password\n"
                "Match User %s\n\tForceCommand %s --inbox %s\n\tPermitTTY yes\n\tAllowTcpForwarding no\n"
                "\tX11Forwarding no\n" % (port, d, d, d, user, APPLY, inbox))
    os.makedirs("/run/sshd", exist_ok=True)
    sshd = subprocess.Popen(["/usr/sbin/sshd", "-D", "-e", "-f", os.path.join(d, "sshd_config")],
                            stderr=subprocess.DEVNULL)
    try:
        time.sleep(1)
        pid, fd = pty.fork()
        if pid == 0:
            os.environ["TERM"] = "xterm"
            os.execvp("ssh", ["ssh", "-tt", "-p", str(port), "-i", os.path.join(d, "user"), "-o",
                              "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o",
                              "LogLevel=ERROR", user + "@127.0.0.1"])
        import fcntl, struct, termios
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))

        drain(fd, STEP + 3)
        for _, data in KEYS:
            os.write(fd, data)
            drain(fd, STEP)
        end = time.time() + 20
        while time.time() < end and not os.waitpid(pid, os.WNOHANG)[0]:
            drain(fd, 0.2)
        got = saved_forms_in(inbox, os.listdir(inbox))
        folders = os.listdir(inbox)
        if got != expected:
            return "OpenSSH: saved %s, expected %s" % (sorted(got), sorted(expected))
        if len(folders) != 1 or "-%s-n0" % user not in folders[0]:
            return "OpenSSH: session folders %s" % folders
        return None
    finally:
        sshd.terminate()
        sshd.wait(5)


def x_env(display):
    env = dict(os.environ, DISPLAY=display)
    env.pop("WAYLAND_DISPLAY", None)
    return env


def window_of(env, pid, seconds=30):
    end = time.time() + seconds
    while time.time() < end:
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=env,
                             capture_output=True, text=True).stdout.split()
        if out:
            return out[-1]
        time.sleep(0.2)
    return None


def run_client(name, command, env, inbox, expected):
    before = set(os.listdir(inbox))
    client = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        window = window_of(env, client.pid)
        if not window:
            return "%s: no window (the client %s)" % (
                name, "is still running" if client.poll() is None else "ended with %s" % client.returncode)
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=env, timeout=10)
        time.sleep(STEP + 2)
        for keys, _ in KEYS:
            subprocess.run(["xdotool"] + keys, env=env, timeout=10)
            time.sleep(STEP)
        end = time.time() + 20
        new = []
        while time.time() < end:
            new = [f for f in os.listdir(inbox) if f not in before]
            if new and os.path.exists(os.path.join(inbox, new[0], "application.txt")):
                break
            time.sleep(0.2)
        got = saved_forms_in(inbox, new)
        if got != expected:
            return "%s: saved %s, expected %s" % (name, sorted(got), sorted(expected))
        return None
    finally:
        client.terminate()
        try:
            client.wait(5)
        except subprocess.TimeoutExpired:
            client.kill()


def saved_forms_in(inbox, folders):
    forms = {}
    for folder in folders:
        for name in os.listdir(os.path.join(inbox, folder)):
            if name.endswith(".ANS"):
                with open(os.path.join(inbox, folder, name), "rb") as f:
                    forms[name] = f.read()
    return forms


def main():
    missing = [t for t in ("Xvfb", "xdotool", "putty", "xterm", "telnet", "systemd-socket-activate")
               if not shutil.which(t)]
    if missing:
        print("skipped: missing", " ".join(missing))
        return 77
    work = tempfile.mkdtemp(prefix="quarvel-clients-")
    procs = []
    try:
        expected = expected_form(work)
        if len(expected) != 1:
            print("the door on a pty saved", sorted(expected))
            return 1
        inbox = os.path.join(work, "inbox")
        os.mkdir(inbox)
        port = free_port()
        server = subprocess.Popen(["systemd-socket-activate", "-l", "127.0.0.1:%d" % port, "--accept", "--inetd",
                                   APPLY, "--telnet", "--inbox", inbox], stderr=subprocess.DEVNULL)
        procs.append(server)
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        procs.append(xvfb)
        display = ":" + xvfb.stdout.readline().decode().strip()
        env = x_env(display)
        home = os.path.join(work, "home")
        os.makedirs(os.path.join(home, ".putty", "sessions"))
        with open(os.path.join(home, ".putty", "sessions", "quarvel"), "w") as f:
            f.write("HostName\\127.0.0.1\\\nPortNumber\\%d\\\nProtocol\\telnet\\\nLineCodePage\\CP437\\\n"
                    "TermWidth\\80\\\nTermHeight\\25\\\nWarnOnClose\\0\\\n" % port)
        failures = []
        clients = [
            ("PuTTY", ["putty", "-geometry", "80x25", "-load", "quarvel", "-telnet", "-P", str(port), "127.0.0.1"], dict(env, HOME=home)),
            ("telnet in xterm", ["xterm", "-geometry", "80x25", "-e", "telnet", "127.0.0.1", str(port)], env),
        ]
        for name, command, client_env in clients:
            failure = run_client(name, command, client_env, inbox, expected)
            print(name + ":", failure or "form saved, byte-identical")
            if failure:
                failures.append(failure)
        if shutil.which("sshd") and os.geteuid() == 0:
            failure = ssh_check(work, expected)
            print("OpenSSH:", failure or "form saved, byte-identical")
            if failure:
                failures.append(failure)
        return 1 if failures else 0
    finally:
        for p in reversed(procs):
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
