#!/usr/bin/python3
"""The grayconv wrapper under real Wine: four calls at once on a stopped Wine
server, first with a new prefix, then with that prefix made and its server
stopped. Each call's stdout and stderr are pipes of its own, and so is one more
open file it inherits (as a make job server's or a shell's process
substitution is). Every pipe must
reach its end as soon as its grayconv.exe has ended (no process of Wine's holds
it on), and the calls must print grayconv's own output and nothing of Wine's:
the same stdout as a later call on the running server, and an empty stderr
but for the wrapper's one note that it prepares a new prefix.

usage: wrapper_start_test.py GRAYCONV_WRAPPER WIN32_BUILD_DIR
"""
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

CALLS = 4
# What a pipe may stay open after its program ended: the last writes
# in flight, never a process that lives on.
GRACE_SECONDS = 5.0
PREPARING = "grayconv: preparing the Wine prefix"


def holders(fd):
    """The processes besides this one that hold the pipe read by fd, as 'pid name'."""
    link = "pipe:[%d]" % os.fstat(fd).st_ino
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        if int(pid) == os.getpid():
            continue
        try:
            fds = os.listdir("/proc/%s/fd" % pid)
            if any(os.readlink("/proc/%s/fd/%s" % (pid, f)) == link for f in fds):
                with open("/proc/%s/comm" % pid) as comm:
                    found.append("%s %s" % (pid, comm.read().strip()))
        except OSError:
            pass
    return found


class Call:
    def __init__(self, command, env):
        extra, extra_end = os.pipe()
        self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, env=env, pass_fds=(extra_end,))
        os.close(extra_end)
        self.extra = extra
        self.streams = {self.process.stdout.fileno(): "stdout", self.process.stderr.fileno(): "stderr",
                        extra: "inherited pipe"}
        self.text = {"stdout": b"", "stderr": b"", "inherited pipe": b""}
        self.open = set(self.streams)
        self.ended = None  # when the program ended
        self.held = {}     # stream: the processes that held it past the grace


def run_at_once(command, env):
    """Runs CALLS copies of command at once; returns them when every pipe has
    ended or outlived its program by the grace."""
    calls = [Call(command, env) for _ in range(CALLS)]
    while any(c.open for c in calls):
        now = time.monotonic()
        for c in calls:
            if c.ended is None and c.process.poll() is not None:
                c.ended = now
            if c.ended is not None and now - c.ended > GRACE_SECONDS:
                for fd in list(c.open):
                    c.held[c.streams[fd]] = holders(fd)
                    c.open.discard(fd)
        readable, _, _ = select.select([fd for c in calls for fd in c.open], [], [], 0.1)
        for c in calls:
            for fd in set(readable) & c.open:
                chunk = os.read(fd, 65536)
                if chunk:
                    c.text[c.streams[fd]] += chunk
                else:
                    c.open.discard(fd)
    for c in calls:
        c.process.wait()
        c.process.stdout.close()
        c.process.stderr.close()
        os.close(c.extra)
    return calls


def main():
    wrapper, build = sys.argv[1:3]
    work = tempfile.mkdtemp(prefix="grayconv-wrapper-")
    prefix = os.path.join(work, "prefix")
    env = dict(os.environ, GRAYCONV_WINEPREFIX=prefix)
    wine_env = dict(os.environ, WINEPREFIX=prefix)
    # The wrapper runs the grayconv.exe of the folder it sits in.
    os.makedirs(os.path.join(work, "root", "build"))
    shutil.copy(wrapper, os.path.join(work, "root", "grayconv"))
    os.symlink(os.path.abspath(build), os.path.join(work, "root", "build", "win32"))
    command = [os.path.join(work, "root", "grayconv"), "formats"]
    failed = False
    try:
        # case, and whether the prefix is new (the wrapper says so once)
        for case, new in (("a new prefix", True), ("a made prefix, its server stopped", False)):
            calls = run_at_once(command, env)
            reference = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, env=env)
            problems = []
            if reference.returncode != 0 or reference.stderr or not reference.stdout:
                problems.append("a call on the running server: exit %d, stderr %r"
                                % (reference.returncode, reference.stderr))
            preparing = 0
            for i, c in enumerate(calls):
                for stream, who in sorted(c.held.items()):
                    problems.append("call %d: its %s outlived it by %.0f s, held by %s"
                                    % (i, stream, GRACE_SECONDS, ", ".join(who) or "no process seen"))
                err = c.text["stderr"].decode(errors="replace").splitlines()
                preparing += sum(line.startswith(PREPARING) for line in err)
                others = [line for line in err if not line.startswith(PREPARING)]
                if c.process.returncode != 0:
                    problems.append("call %d: exit %d" % (i, c.process.returncode))
                if others:
                    problems.append("call %d: stderr holds %r" % (i, "\n".join(others)[:400]))
                if c.text["stdout"] != reference.stdout:
                    problems.append("call %d: stdout %r differs from a call on the running server"
                                    % (i, c.text["stdout"][:400]))
            if preparing != int(new):
                problems.append("%d calls say they prepare the prefix, not %d" % (preparing, int(new)))
            print("%s %s" % ("FAIL" if problems else "ok  ", case))
            for p in problems:
                print("  " + p)
            failed = failed or bool(problems)
            subprocess.run(["wineserver", "-k"], env=wine_env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            subprocess.run(["wineserver", "-w"], env=wine_env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    finally:
        subprocess.run(["wineserver", "-k"], env=wine_env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
