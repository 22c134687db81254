#!/usr/bin/env python3
"""zeldump under faults and odd input, run as a process: outputs that would
destroy an input, full file systems, a full standard output, a matrix of no
rows and two billion columns, texts that are not UTF-8, parts that fail
inside a mesh or picture, parallel checks, and wrong usage.

Arguments: ZELDUMP ZELWRITE EXAMPLES WORK [SHIM]: SHIM is the preloaded library
that plants faults (tests/support/FaultShim.c), or "none"."""
import csv
import errno
import io
import html
import json
import os
import re
import resource
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import xml.etree.ElementTree as ET
from pathlib import Path

import numpy as np

ZELDUMP, ZELWRITE, EXAMPLES, WORK = sys.argv[1], sys.argv[2], Path(sys.argv[3]), Path(sys.argv[4])
SHIM = sys.argv[5] if len(sys.argv) > 5 and sys.argv[5] != "none" else None
ROOT = os.geteuid() == 0
# The ordinary user the tests run zeldump as when they run as root.
NOBODY = 65534
PLATE, BEAM = str(EXAMPLES / "plate.zel"), str(EXAMPLES / "beam.zel")
REPLACEMENT = "\ufffd"


def run(*args, limit=None, timeout=120):
    """zeldump with the arguments; `limit` caps the size of every file it writes
    (RLIMIT_FSIZE), with SIGXFSZ ignored so that a write fails with EFBIG."""
    def capped():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return subprocess.run([ZELDUMP, *map(os.fsdecode, args)], capture_output=True, timeout=timeout,
                          preexec_fn=capped if limit is not None else None)


def builds(suffix):
    probe = run("--convert", "probe" + suffix, PLATE)
    return b"not available" not in probe.stderr


def write_model(path, *how):
    subprocess.run([ZELWRITE, *how[:1], os.fsdecode(path), *how[1:]], check=True)


class Folder(unittest.TestCase):
    def setUp(self):
        WORK.mkdir(parents=True, exist_ok=True)
        self.tmp = Path(tempfile.mkdtemp(dir=WORK, prefix=self.id().rsplit(".", 1)[-1] + "-"))

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)


def writers():
    """Every writer of zeldump that writes one named file, as (name, suffix,
    the arguments that write to a destination)."""
    table = [(fmt, "." + fmt, lambda t, m=PLATE, fmt=fmt: ["--item", "3", "--format", fmt, "-o", t, m])
             for fmt in ("npy", "csv", "mtx", "json", "text")]
    table += [
        ("summary", ".txt", lambda t, m=PLATE: ["-o", t, m]),
        ("summary-json", ".json", lambda t, m=PLATE: ["--json", "-o", t, m]),
        ("vtu", ".vtu", lambda t, m=PLATE: ["--vtk", t, m]),
        ("svg", ".svg", lambda t, m=PLATE: ["--svg", t, m]),
        ("report", ".html", lambda t, m=PLATE: ["--report", t, m]),
    ]
    if builds(".h5"):
        table.append(("h5", ".h5", lambda t, m=PLATE: ["--convert", t, m]))
    if builds(".mat"):
        table.append(("mat5", ".mat", lambda t, m=PLATE: ["--convert", t, m]))
        table.append(("mat73", ".mat", lambda t, m=PLATE: ["--convert", t, "--mat-version", "7.3", m]))
    return table


# Writers that read a matrix while they write it, and the archives, which
# hold the time they were written.
STREAMING = ("npy", "csv", "mtx", "json", "text", "h5", "mat5", "mat73")
ARCHIVES = ("h5", "mat5", "mat73")
OLD = b"the user's own file\n"


def output_cases(out):
    """Every writer of zeldump as (name, arguments, the file it writes)."""
    cases = [(name, make(out / ("p-" + name + suffix)), out / ("p-" + name + suffix)) for name, suffix, make in writers()]
    cases.append(("csv-tables", ["--geometry", "--format", "csv", "-o", out / "g.csv", PLATE], out / "g.nodes.csv"))
    return cases


class FullFileSystem(Folder):
    """Each writer on a file system that is full, or has 8 KiB left: exit 1 with
    the file's name and the system's reason, the destination as it was, and no
    temporary left beside it. A tmpfs of 64 KiB when the test may mount one,
    else a file size limit of the same room."""

    def setUp(self):
        super().setUp()
        self.small = self.tmp / "small"
        self.small.mkdir()
        self.mounted = os.geteuid() == 0 and subprocess.run(
            ["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", str(self.small)], capture_output=True).returncode == 0

    def tearDown(self):
        if self.mounted:
            subprocess.run(["umount", str(self.small)], check=True)
        super().tearDown()

    def leave_free(self, room):
        """Fills the tmpfs but `room` bytes; gives the file size limit for the
        same room when there is no tmpfs."""
        if not self.mounted:
            return room
        filler = self.small / "filler"
        fd = os.open(filler, os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
        try:
            while os.write(fd, b"\0" * 4096) > 0:
                pass
        except OSError:
            pass
        os.close(fd)
        size = filler.stat().st_size
        os.truncate(filler, max(0, size - room))
        return None

    def test_every_writer_fails_whole_and_leaves_the_destination(self):
        # Outputs larger than 8 KiB fail part way; the others on the full one.
        large = set(STREAMING) | {"report"}
        for room in (0, 8192):
            for name, args, target in output_cases(self.small):
                if room and name not in large:
                    continue
                with self.subTest(writer=name, room=room):
                    for leftover in self.small.iterdir():
                        if leftover.name != "filler":
                            leftover.unlink()
                    if self.mounted:
                        (self.small / "filler").unlink(missing_ok=True)
                    target.write_bytes(b"the user's own file\n")
                    limit = self.leave_free(room)
                    before = sorted(p.name for p in self.small.iterdir())
                    result = run(*args, limit=limit)
                    self.assertEqual(result.returncode, 1, result.stderr)
                    error = result.stderr.decode()
                    self.assertIn("zeldump: " + str(target) + ": ", error)
                    self.assertTrue("No space left on device" in error or "File too large" in error, error)
                    self.assertEqual(target.read_bytes(), b"the user's own file\n")
                    self.assertEqual(sorted(p.name for p in self.small.iterdir()), before)

    @unittest.skipUnless(ROOT, "needs root: a tmpfs")
    def test_a_copy_in_place_that_has_no_room_leaves_the_file(self):
        """A file of two names is written by copying the complete temporary
        into it: with room for the temporary but not for the copy, both
        names keep the old bytes."""
        self.assertTrue(self.mounted, "root could not mount a tmpfs")
        tried = []
        for name, suffix, make in writers():
            sized = self.tmp / ("size-" + name + suffix)
            self.assertEqual(run(*make(sized)).returncode, 0)
            pages = -(-sized.stat().st_size // 4096)
            # The temporary and the copy fit into 64 KiB together, and half
            # the copy is enough pages to fail on.
            if pages < 4 or 2 * pages > 14:
                continue
            tried.append(name)
            with self.subTest(writer=name):
                for leftover in self.small.iterdir():
                    leftover.unlink()
                target = self.small / ("linked" + suffix)
                target.write_bytes(OLD)
                os.link(target, self.small / "second")
                self.leave_free(4096 * (pages + pages // 2))
                result = run(*make(target))
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn("zeldump: %s: No space left on device" % target, result.stderr.decode())
                self.assertEqual((self.small / "second").read_bytes(), OLD)
                self.assertTrue(os.path.samefile(target, self.small / "second"))
                self.assertEqual(listing(self.small), sorted(["filler", "linked" + suffix, "second"]))
        self.assertIn("csv", tried)

    def test_streamed_archives_give_the_system_reason(self):
        # A matrix of 2.9 MB goes out a few rows at a time; each limit stops
        # HDF5 at another step.
        model = self.tmp / "big.zel"
        write_model(model, "matrix", "600")
        for name, suffix, make in writers():
            if name not in ARCHIVES:
                continue
            for limit in (8192, 100000, 1 << 20, 2 << 20):
                with self.subTest(writer=name, limit=limit):
                    target = self.tmp / ("capped" + suffix)
                    result = run(*make(target, model), limit=limit)
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertIn("zeldump: %s: " % target, result.stderr.decode())
                    self.assertIn("File too large", result.stderr.decode())
                    self.assertFalse(target.exists())

    def test_full_standard_output_is_named(self):
        # The last lists the files it wrote on standard output.
        for args in (["--item", "3", PLATE], [PLATE], ["--json", PLATE], ["--check", PLATE],
                     ["--geometry", "--format", "csv", "-o", str(self.tmp / "g.csv"), PLATE]):
            with self.subTest(args=args):
                with open("/dev/full", "wb") as full:
                    result = subprocess.run([ZELDUMP, *args], stdout=full, stderr=subprocess.PIPE)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr.decode(), "zeldump: standard output: No space left on device\n")


class Outputs(Folder):
    def test_an_output_that_is_the_input_is_refused(self):
        model = self.tmp / "m.zel"
        shutil.copy(PLATE, model)
        (self.tmp / "hard.zel").unlink(missing_ok=True)
        os.link(model, self.tmp / "hard.zel")
        os.symlink("m.zel", self.tmp / "link.zel")
        original = model.read_bytes()
        # The per-table CSV files of -o X.zel are X.nodes.zel and X.dofs.zel.
        shutil.copy(PLATE, self.tmp / "t.nodes.zel")
        cases = [["--item", "3", "--format", "npy", "-o", model, model],
                 ["--item", "3", "-o", self.tmp / "hard.zel", model],
                 ["-o", self.tmp / "link.zel", model],
                 ["--json", "-o", model, model],
                 ["--vtk", self.tmp / "link.zel", model],
                 ["--svg", model, self.tmp / "hard.zel"],
                 ["--geometry", "--format", "csv", "-o", self.tmp / "t.zel", self.tmp / "t.nodes.zel"]]
        if builds(".h5"):
            os.symlink("m.zel", self.tmp / "link.h5")
            cases.append(["--convert", self.tmp / "link.h5", model])
        for args in cases:
            with self.subTest(args=[os.fsdecode(a) for a in args]):
                result = run(*args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(b"is the input file", result.stderr)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(model.read_bytes(), original)
                self.assertEqual((self.tmp / "t.nodes.zel").read_bytes(), original)
        self.assertEqual(sorted(p.name for p in self.tmp.iterdir()),
                         sorted(["m.zel", "hard.zel", "link.zel", "t.nodes.zel"] + (["link.h5"] if len(cases) > 7 else [])))

    def test_an_output_replaces_the_old_file_only_when_complete(self):
        target = self.tmp / "k.npy"
        target.write_bytes(b"old")
        os.chmod(self.tmp, 0o755)
        result = run("--item", "3", "--format", "npy", "-o", target, BEAM)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(np.load(target).shape, (24, 24))
        self.assertEqual([p.name for p in self.tmp.iterdir()], ["k.npy"])
        # A device is written as it is, not replaced.
        self.assertEqual(run("--item", "3", "-o", "/dev/null", BEAM).returncode, 0)

    def test_a_megabyte_of_text_reads_back_whole(self):
        model = self.tmp / "big.zel"
        write_model(model, "matrix", "400")
        result = run("--item", "3", "--format", "npy", "-o", self.tmp / "k.npy", model)
        self.assertEqual(result.returncode, 0, result.stderr)
        exact = np.load(self.tmp / "k.npy")
        for fmt, parse in [("csv", lambda b: np.loadtxt(io.BytesIO(b), delimiter=",")),
                           ("json", lambda b: np.array(json.loads(b)["matrix"]["data"])),
                           ("mtx", lambda b: np.loadtxt(io.BytesIO(b), comments="%", skiprows=3).reshape(400, 400).T)]:
            with self.subTest(fmt=fmt):
                result = run("--item", "3", "--format", fmt, model)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertGreater(len(result.stdout), 1 << 20)
                np.testing.assert_array_equal(parse(result.stdout).view(np.uint64), exact.view(np.uint64))

    def test_text_shows_six_significant_digits(self):
        result = run("--item", "3", PLATE)
        self.assertEqual(result.returncode, 0, result.stderr)
        exact = np.load(io.BytesIO(run("--item", "3", "--format", "npy", PLATE).stdout))
        rows = result.stdout.decode().splitlines()
        start = next(k for k, line in enumerate(rows) if line.startswith("matrix (")) + 2
        shown = [line.split()[1:] for line in rows[start:start + exact.shape[0]]]
        self.assertEqual(shown, [["%.6g" % v for v in row] for row in exact])
        # Some entries need all six digits, so a five-digit text would differ.
        self.assertTrue(any(len(t.replace("-", "").replace(".", "").split("e")[0]) == 6 for row in shown for t in row))


def as_user(command):
    """The command as an ordinary user: the tests' own user, or nobody when
    they run as root."""
    if not ROOT:
        return command
    return ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups", "--", *command]


def zeldump(args, user=False, env=None, **options):
    command = [ZELDUMP, *map(os.fsdecode, args)]
    options.setdefault("stdout", subprocess.PIPE)
    return subprocess.run(as_user(command) if user else command, stderr=subprocess.PIPE, timeout=120,
                          env=None if env is None else {**os.environ, **env}, **options)


def listing(folder):
    return sorted(p.name for p in Path(folder).iterdir())


class OutputRule(Folder):
    """Each writer against what the user had at its destination: the result
    is what `>` would leave there, only atomic where it can be."""

    def setUp(self):
        super().setUp()
        os.chmod(self.tmp, 0o755)
        self.writers = writers()
        self.reference = {}
        for name, suffix, make in self.writers:
            path = self.tmp / ("reference-" + name + suffix)
            result = run(*make(path))
            self.assertEqual(result.returncode, 0, result.stderr)
            self.reference[name] = path.read_bytes()
        # What the ordinary user writes through: a folder of its own for
        # temporaries.
        self.user_tmp = self.folder(user=True)

    def folder(self, user=False):
        folder = Path(tempfile.mkdtemp(dir=self.tmp))
        os.chmod(folder, 0o755)
        if user and ROOT:
            os.chown(folder, NOBODY, NOBODY)
        return folder

    def own(self, path, user):
        if user and ROOT:
            os.chown(path, NOBODY, NOBODY, follow_symlinks=False)

    def assertNewContent(self, name, path):
        data = Path(path).read_bytes()
        expected = self.reference[name]
        if name in ARCHIVES:
            self.assertEqual((len(data), data[:8]), (len(expected), expected[:8]))
        else:
            self.assertEqual(data, expected)

    def user_can_run(self):
        """Whether nobody reaches zeldump here; not where a folder above the
        build lets no one else in (a clone in root's home). Those rows then
        run in a suite that runs as an ordinary user (.ci/run's Clang suite)."""
        if zeldump(["--version"], user=True).returncode == 0:
            return True
        print("skipped: the ordinary user's rows, since nobody cannot reach", ZELDUMP)
        return False

    def test_files_the_user_had(self):
        def symlink(folder, suffix, user):
            (folder / "real").write_bytes(OLD)
            os.symlink("real", folder / ("link" + suffix))
            return folder / ("link" + suffix)

        def symlink_kept(name, folder, destination, result):
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(os.readlink(destination), "real")
            self.assertNewContent(name, folder / "real")

        def dangling(folder, suffix, user):
            os.symlink("made" + suffix, folder / ("link" + suffix))
            return folder / ("link" + suffix)

        def target_made(name, folder, destination, result):
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(os.readlink(destination), "made" + destination.suffix)
            self.assertNewContent(name, folder / ("made" + destination.suffix))

        def old_file(mode, owner=None):
            def prepare(folder, suffix, user):
                destination = folder / ("out" + suffix)
                destination.write_bytes(OLD)
                os.chmod(destination, mode)
                self.own(destination, user)
                if owner is not None:
                    os.chown(destination, owner, owner)
                return destination
            return prepare

        def kept(mode, owner=None):
            def check(name, folder, destination, result):
                self.assertEqual(result.returncode, 0, result.stderr)
                info = destination.stat()
                self.assertEqual(oct(info.st_mode & 0o7777), oct(mode))
                if owner is not None:
                    self.assertEqual((info.st_uid, info.st_gid), (owner, owner))
                self.assertNewContent(name, destination)
            return check

        def refused(name, folder, destination, result):
            self.assertEqual(result.returncode, 1, result.stderr)
            self.assertEqual(result.stderr.decode(), "zeldump: %s: Permission denied\n" % destination)
            self.assertEqual(destination.read_bytes(), OLD)

        def hard_links(folder, suffix, user):
            destination = old_file(0o644)(folder, suffix, user)
            os.link(destination, folder / "other")
            return destination

        def both_names(name, folder, destination, result):
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertTrue(os.path.samefile(destination, folder / "other"))
            self.assertEqual(destination.stat().st_nlink, 2)
            self.assertNewContent(name, folder / "other")

        def locked_folder(folder, suffix, user):
            destination = old_file(0o666)(folder, suffix, user)
            os.chmod(folder, 0o555)
            if ROOT:
                os.chown(folder, 0, 0)
            return destination

        def long_name(folder, suffix, user):
            return folder / ("n" * (255 - len(suffix)) + suffix)

        def written(name, folder, destination, result):
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertNewContent(name, destination)

        # (what the user had, who writes it, how it is made, what is expected)
        rows = [
            ("a symbolic link", "any", symlink, symlink_kept),
            ("a dangling symbolic link", "any", dangling, target_made),
            ("a 0600 file", "any", old_file(0o600), kept(0o600)),
            ("a 0640 file of another user, written by root", "root", old_file(0o640, NOBODY), kept(0o640, NOBODY)),
            ("a file with two hard links", "any", hard_links, both_names),
            ("a 0444 file, written by its ordinary owner", "user", old_file(0o444), refused),
            ("a writable file in a folder the user may not write", "user", locked_folder, kept(0o666)),
            ("an output name of 255 bytes", "any", long_name, written),
        ]
        for row, who, prepare, check in rows:
            if who == "root" and not ROOT:
                print("skipped, needs root:", row)
                continue
            user = who == "user"
            if user and not self.user_can_run():
                continue
            for name, suffix, make in self.writers:
                with self.subTest(row=row, writer=name):
                    folder = self.folder(user)
                    destination = prepare(folder, suffix, user)
                    before = listing(folder)
                    result = zeldump(make(destination), user=user, env={"TMPDIR": str(self.user_tmp)})
                    os.chmod(folder, 0o755)
                    check(name, folder, destination, result)
                    expected = set(before) | {destination.name}
                    if os.path.islink(destination):
                        expected.add(os.readlink(destination))
                    self.assertEqual(listing(folder), sorted(expected))
                    self.assertEqual(listing(self.user_tmp), [])

    def test_standard_output_and_devices(self):
        """Written directly: standard output sent to a file or a pipe, through
        /dev/stdout or /proc/self/fd/1, as the ordinary user, and through
        /proc/self/fd/1 as root (root's /dev/stdout is tried in a mount
        namespace of its own, below: a fault would replace it machine-wide)."""
        # --convert takes its format from the name's suffix, which a device has not.
        streams = [(name, make) for name, suffix, make in self.writers if name not in ARCHIVES]
        ways = [(True, "/dev/stdout"), (True, "/proc/self/fd/1")] if self.user_can_run() else []
        ways += [(False, "/proc/self/fd/1")] if ROOT else []
        for user, device in ways:
            for name, make in streams:
                with self.subTest(user=user, device=device, writer=name, to="file"):
                    folder = self.folder(user)
                    sent = folder / "sent"
                    sent.write_bytes(OLD)
                    self.own(sent, user)
                    with open(sent, "wb") as out:
                        result = zeldump(make(device), user=user, stdout=out)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertNewContent(name, sent)
                    self.assertTrue(os.path.islink("/dev/stdout"))
                with self.subTest(user=user, device=device, writer=name, to="pipe"):
                    result = zeldump(make(device), user=user)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(result.stdout, self.reference[name])
        for name, make in streams:
            with self.subTest(device="/dev/null", writer=name):
                self.assertEqual(zeldump(make("/dev/null")).returncode, 0)

    @unittest.skipUnless(ROOT, "needs root: a private mount namespace")
    def test_dev_stdout_as_root_stays_a_link(self):
        """As root, in a private mount namespace whose /dev is a folder of the
        test's own: were /dev/stdout replaced, only that folder would show it."""
        dev = self.folder()
        os.symlink("/proc/self/fd", dev / "fd")
        for stream in ("stdout", "stderr"):
            os.symlink("/proc/self/fd/%d" % (1 if stream == "stdout" else 2), dev / stream)
        os.symlink("/dev/null", dev / "null")
        probe = subprocess.run(["unshare", "-m", "--propagation", "private", "true"], capture_output=True)
        if probe.returncode != 0:
            self.fail("unshare -m failed as root: %s" % probe.stderr.decode())
        for name, suffix, make in self.writers:
            if name in ARCHIVES:
                continue
            with self.subTest(writer=name):
                sent = self.tmp / "sent"
                sent.write_bytes(OLD)
                with open(sent, "wb") as out:
                    result = subprocess.run(
                        ["unshare", "-m", "--propagation", "private", "sh", "-c", 'mount --bind "$0" /dev && exec "$@"',
                         str(dev), ZELDUMP, *map(os.fsdecode, make("/dev/stdout"))],
                        stdout=out, stderr=subprocess.PIPE, timeout=120)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertNewContent(name, sent)
                piped = subprocess.run(
                    ["unshare", "-m", "--propagation", "private", "sh", "-c", 'mount --bind "$0" /dev && exec "$@"',
                     str(dev), ZELDUMP, *map(os.fsdecode, make("/dev/stdout"))], capture_output=True, timeout=120)
                self.assertEqual(piped.returncode, 0, piped.stderr)
                self.assertEqual(piped.stdout, self.reference[name])
                self.assertEqual(os.readlink(dev / "stdout"), "/proc/self/fd/1")
                self.assertEqual(listing(dev), ["fd", "null", "stderr", "stdout"])


@unittest.skipUnless(SHIM, "no fault library (a build with the sanitizers, or not Linux)")
class PlantedFaults(Folder):
    """Faults of the system, planted through a preloaded library: each leaves
    the destination as it was and nothing beside it."""

    def setUp(self):
        super().setUp()
        self.model = self.tmp / "big.zel"
        write_model(self.model, "matrix", "600")
        self.half = str(self.model.stat().st_size // 2)
        self.out = self.tmp / "out"
        self.out.mkdir()

    def planted(self, **faults):
        return {"LD_PRELOAD": SHIM, **faults}

    def prepare(self, suffix):
        for leftover in self.out.iterdir():
            leftover.unlink()
        destination = self.out / ("dest" + suffix)
        destination.write_bytes(OLD)
        return destination

    def assertUnchanged(self, destination):
        self.assertEqual(destination.read_bytes(), OLD)
        self.assertEqual(listing(self.out), [destination.name])

    def test_a_failed_rename_or_fsync_is_an_error(self):
        for fault, variable in (("rename", "ZEL_FAULT_RENAME"), ("fsync", "ZEL_FAULT_FSYNC")):
            for name, suffix, make in writers():
                with self.subTest(fault=fault, writer=name):
                    destination = self.prepare(suffix)
                    result = zeldump(make(destination), env=self.planted(**{variable: str(errno.EIO)}))
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertIn("zeldump: %s: Input/output error" % destination, result.stderr.decode())
                    self.assertUnchanged(destination)

    def test_a_read_failing_part_way_is_an_error(self):
        for name, suffix, make in writers():
            if name not in STREAMING:
                continue
            with self.subTest(writer=name):
                destination = self.prepare(suffix)
                result = zeldump(make(destination, self.model),
                                 env=self.planted(ZEL_FAULT_READ=str(self.model), ZEL_FAULT_READ_AFTER=self.half))
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn("zeldump: %s: " % self.model, result.stderr.decode())
                if name in ARCHIVES:
                    self.assertIn("zeldump: %s: item 3: " % self.model, result.stderr.decode())
                    # An archive holds the parts that were read and names
                    # the others.
                    data = destination.read_bytes()
                    self.assertTrue(b"failed_parts" in data and (b"item 3" in data or "item 3".encode("utf-16-le") in data))
                    self.assertEqual(listing(self.out), [destination.name])
                else:
                    self.assertUnchanged(destination)

    def test_a_signal_during_an_export_leaves_nothing(self):
        mark = self.tmp / "stalled"
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            for name, suffix, make in writers():
                if name not in STREAMING:
                    continue
                with self.subTest(signal=number.name, writer=name):
                    destination = self.prepare(suffix)
                    mark.unlink(missing_ok=True)
                    env = self.planted(ZEL_FAULT_READ=str(self.model), ZEL_FAULT_READ_AFTER=self.half,
                                       ZEL_FAULT_STALL=str(mark))
                    process = subprocess.Popen([ZELDUMP, *map(os.fsdecode, make(destination, self.model))],
                                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                               env={**os.environ, **env})
                    deadline = time.time() + 60
                    while not mark.exists() and process.poll() is None and time.time() < deadline:
                        time.sleep(0.01)
                    self.assertTrue(mark.exists(), "zeldump did not reach the read that stalls")
                    # The export is under way: its temporary lies beside the destination.
                    self.assertEqual(len(listing(self.out)), 2, listing(self.out))
                    process.send_signal(number)
                    _, error = process.communicate(timeout=60)
                    self.assertEqual(process.returncode, -number, error)
                    self.assertUnchanged(destination)


class WideEmptyMatrix(Folder):
    """Eight bytes of the file, at byte 240 of the plate, read as a matrix: no
    rows and over a billion columns. Every format writes the shape and no text
    per column."""

    def test_every_format_writes_the_shape_alone(self):
        for fmt in ("text", "csv", "json", "mtx", "npy"):
            for extra in ([], ["--header"] if fmt == "csv" else ["--coordinate"] if fmt == "mtx" else []):
                with self.subTest(fmt=fmt, extra=extra):
                    result = run("--item", "2", "--offset", "240", "--format", fmt, *extra, PLATE, timeout=30)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertLess(len(result.stdout), 1024)
                    if fmt == "npy":
                        array = np.load(io.BytesIO(result.stdout))
                        self.assertEqual(array.shape[0], 0)
                        columns = array.shape[1]
                        self.assertGreater(columns, 1 << 30)
                    if fmt == "json":
                        self.assertEqual(json.loads(result.stdout)["matrix"]["data"], [])
                    if fmt == "csv":
                        self.assertEqual(result.stdout, b"")


class OddTexts(Folder):
    """A Latin-1 title, two sets named CENTRE, an empty name and a Latin-1 name
    with a comma and a quote, in a file whose own name is Latin-1."""

    def setUp(self):
        super().setUp()
        self.model = self.tmp / os.fsdecode(b"caf\xe9.zel")
        write_model(self.model, "plate", "odd-texts")
        self.title = b'Stahlplatte f\xfcr Caf\xe9, 400 x 200 x 5 mm, "SI", units'
        self.names = [b"CLAMPED_EDGE", b"CENTRE", b"CENTRE", b"", b'Caf\xe9, "Nord"']
        self.shown = [n.decode("utf-8", "replace") for n in self.names]

    def test_json_outputs_are_valid_and_show_the_texts(self):
        summary = json.loads(run("--json", self.model).stdout)
        self.assertEqual(summary["title"], self.title.decode("utf-8", "replace"))
        self.assertIn(REPLACEMENT, summary["file"])
        self.assertEqual([s["name"] for s in summary["nodeSets"]["sets"]], self.shown)
        self.assertEqual(json.loads(run("--metadata", "--format", "json", self.model).stdout)["title"],
                         self.title.decode("utf-8", "replace"))
        sets = json.loads(run("--node-sets", "--format", "json", self.model).stdout)
        self.assertEqual([row[0] for row in sets["sets"]["data"]], self.shown)
        # A folder holding the file: one line for it, valid JSON.
        lines = run("--check", "--json", self.tmp).stdout.decode().splitlines()
        self.assertEqual([json.loads(line)["status"] for line in lines], ["ok"])

    def test_text_and_csv_keep_the_bytes(self):
        text = run(self.model).stdout
        self.assertIn(self.title, text)
        result = run("--node-sets", "--format", "csv", "--table", "sets", "--header", self.model)
        rows = list(csv.reader(io.StringIO(result.stdout.decode("latin-1"))))
        self.assertEqual([r[0].encode("latin-1") for r in rows[1:]], self.names)
        self.assertIn(b'"Caf\xe9, ""Nord"""', result.stdout)

    def test_mesh_and_picture_are_well_formed(self):
        self.assertEqual(run("--vtk", self.tmp / "m.vtu", self.model).returncode, 0)
        ET.parse(self.tmp / "m.vtu")
        self.assertEqual(run("--svg", self.tmp / "m.svg", self.model).returncode, 0)
        title = ET.parse(self.tmp / "m.svg").getroot().find("{http://www.w3.org/2000/svg}text").text
        self.assertEqual(title, self.title.decode("utf-8", "replace"))

    def test_markup_characters_in_the_title_are_escaped(self):
        # The plate's title with the characters that markup reserves, at its
        # own length, so that the file stays as it was otherwise.
        data = bytearray(Path(PLATE).read_bytes())
        old = b"Steel plate 400 x 200 x 5 mm"
        new = b'R&D <plate> "A" & C&amp;'
        new = new + b" " * (len(old) - len(new))
        self.assertEqual(len(new), len(old))
        at = data.index(old)
        data[at:at + len(old)] = new
        model = self.tmp / "markup.zel"
        model.write_bytes(bytes(data))
        title = run(model).stdout
        self.assertIn(new.rstrip(), title)
        for option, suffix in (("--svg", ".svg"), ("--vtk", ".vtu"), ("--report", ".html")):
            out = self.tmp / ("m" + suffix)
            result = run(option, out, model)
            self.assertEqual(result.returncode, 0, result.stderr)
            if suffix == ".html":
                self.assertIn(b"R&amp;D &lt;plate&gt;", out.read_bytes())
                continue
            root = ET.parse(out).getroot()
            if suffix == ".svg":
                shown = root.find("{http://www.w3.org/2000/svg}text").text
                self.assertTrue(shown.startswith(new.rstrip().decode()), shown)

    @unittest.skipUnless(builds(".h5"), "zeldump without HDF5")
    def test_hdf5_tags_only_utf8_as_utf8_and_keeps_the_bytes(self):
        try:
            import h5py
        except ImportError:
            self.skipTest("no h5py")
        for model, title_bytes, utf8 in [(self.model, self.title, False), (PLATE, None, True)]:
            out = self.tmp / "t.h5"
            self.assertEqual(run("--convert", out, model).returncode, 0)
            with h5py.File(out, "r") as f:
                title = f.attrs.get_id("title")
                self.assertEqual(title.get_type().get_cset(), h5py.h5t.CSET_UTF8 if utf8 else h5py.h5t.CSET_ASCII)
                if title_bytes:
                    self.assertEqual(f.attrs["title"].encode("utf-8", "surrogateescape"), title_bytes)
                    names = f["node_sets/names"]
                    self.assertEqual(names.id.get_type().get_cset(), h5py.h5t.CSET_ASCII)
                    self.assertEqual(list(names[:]), self.names)
                    self.assertEqual(f["node_sets/node_counts"][:].tolist(), [3, 3, 1, 1, 2])

    @unittest.skipUnless(builds(".mat"), "zeldump without matio")
    def test_mat_keeps_the_bytes(self):
        import scipy.io
        out = self.tmp / "t.mat"
        self.assertEqual(run("--convert", out, self.model).returncode, 0)
        # MATLAB 5 char data of one byte a character holds the bytes as they
        # are (uncompressed, so they lie in the file); readers choose how to
        # show them, SciPy as UTF-8.
        raw = out.read_bytes()
        for text in [self.title] + self.names[1:]:
            self.assertIn(text, raw)
        mat = scipy.io.loadmat(out)
        self.assertEqual(mat["title"][0], self.title.decode("utf-8", "replace"))
        self.assertEqual(mat["node_sets"]["node_counts"][0, 0].ravel().tolist(), [3, 3, 1, 1, 2])


def malformed_cad_list(path):
    """The plate with its CAD element section dropped and a stored item 19 of
    two columns: the host converts the first four entries (a line), and the
    list of eight does not decode as one column."""
    data = bytearray(Path(PLATE).read_bytes())
    data[184:188] = struct.pack(">i", 0)
    data[68:72] = struct.pack(">i", len(data))
    data += struct.pack(">10i", 4, 2, -2, 12546, 1001, 1002, 5, 6, 7, 8)
    Path(path).write_bytes(bytes(data))


class FailedParts(Folder):
    def test_a_malformed_cad_list_in_every_consumer(self):
        model = self.tmp / "malformed.zel"
        malformed_cad_list(model)
        why = b"the connectivity list has 2 columns, not 1"
        summary = run(model)
        self.assertIn(why, summary.stdout)
        check = run("--check", "-v", model)
        self.assertEqual(check.returncode, 1)
        self.assertIn(b"FAILED", check.stdout)
        self.assertIn(why, check.stdout)
        result = run("--vtk", self.tmp / "m.vtu", model)
        self.assertEqual(result.returncode, 1)
        field = ET.parse(self.tmp / "m.vtu").getroot().find("UnstructuredGrid/FieldData/Array")
        self.assertIn(why, bytes(int(c) for c in field.text.split()))
        result = run("--svg", self.tmp / "m.svg", model)
        self.assertEqual(result.returncode, 1)
        group = ET.parse(self.tmp / "m.svg").getroot().find("{http://www.w3.org/2000/svg}g[@id='failed-parts']")
        self.assertTrue(any(why.decode() in "".join(t.itertext()) for t in group))
        result = run("--report", self.tmp / "m.html", model)
        self.assertIn(why, (self.tmp / "m.html").read_bytes())
        if builds(".h5"):
            import h5py
            result = run("--convert", self.tmp / "m.h5", model)
            self.assertEqual(result.returncode, 1)
            self.assertIn(b"mesh: item 19 (CAD connectivity): " + why, result.stderr)
            with h5py.File(self.tmp / "m.h5", "r") as h5:
                self.assertNotIn("VTKHDF", h5)
                self.assertIn("mesh", h5.attrs["failed_parts"])
                self.assertIn("item_19", h5)

    def test_mesh_and_picture_say_what_is_missing(self):
        # The CAD parts of a file this old are refused as too old.
        model = self.tmp / "old.zel"
        data = bytearray(Path(PLATE).read_bytes())
        data[56:60] = struct.pack(">i", 20070101)
        model.write_bytes(data)
        result = run("--vtk", self.tmp / "m.vtu", model)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"too old", result.stderr)
        field = ET.parse(self.tmp / "m.vtu").getroot().find("UnstructuredGrid/FieldData/Array")
        self.assertEqual(field.get("Name"), "FailedParts")
        texts = bytes(int(c) for c in field.text.split()).split(b"\0")[:-1]
        self.assertEqual(len(texts), int(field.get("NumberOfTuples")))
        self.assertTrue(all(b"too old" in t for t in texts) and texts, texts)
        try:
            import vtk
        except ImportError:
            vtk = None
        if vtk:
            reader = vtk.vtkXMLUnstructuredGridReader()
            reader.SetFileName(str(self.tmp / "m.vtu"))
            reader.Update()
            array = reader.GetOutput().GetFieldData().GetAbstractArray("FailedParts")
            self.assertEqual([array.GetValue(k).encode() for k in range(array.GetNumberOfValues())], texts)
        result = run("--svg", self.tmp / "m.svg", model)
        self.assertEqual(result.returncode, 1)
        group = ET.parse(self.tmp / "m.svg").getroot().find("{http://www.w3.org/2000/svg}g[@id='failed-parts']")
        # The .vtu also carries the node sets, which the picture does not draw.
        drawn = [t for t in texts if not t.startswith(b"node sets: ")]
        self.assertEqual(len(drawn), len(texts) - 1, texts)
        self.assertEqual(len(group), len(drawn))

    def test_report_names_the_failed_parts_as_convert_does(self):
        """A node set name of 64 KiB, longer than the host's name buffer, and a
        file cut in half: the report is written all the same, exits 1 and
        names each failed part, on standard error with the lines --convert
        gives and on the page."""
        long_name = self.tmp / "long.zel"
        write_model(long_name, "plate", "long-set-name")
        truncated = self.tmp / "truncated.zel"
        write_model(truncated, "beam", "truncated")
        for model in (long_name, truncated):
            with self.subTest(model=model.name):
                page = self.tmp / (model.stem + ".html")
                report = run("--report", page, model)
                self.assertEqual(report.returncode, 1)
                lines = report.stderr.decode().splitlines()
                self.assertTrue(lines)
                self.assertTrue(all(l.startswith("zeldump: %s: " % model) for l in lines), lines)
                converted = run("--convert", self.tmp / (model.stem + ".mat"), model)
                self.assertEqual(converted.returncode, 1)
                conversion = converted.stderr.decode().splitlines()
                self.assertTrue(conversion)
                # --convert also names a mesh it could not build; the report
                # draws what it has.
                self.assertCountEqual([l for l in conversion if not l.startswith("zeldump: %s: mesh: " % model)],
                                      [l for l in lines if l in conversion])
                self.assertEqual(len(set(lines)), len(lines), "a part named twice")
                text = page.read_text(encoding="utf-8")
                listed = re.search(r'<ul class="problem" id="failed-parts">(.*?)</ul>', text, re.S)
                self.assertIsNotNone(listed)
                items = [(html.unescape(part), html.unescape(why))
                         for part, why in re.findall(r"<li><b>(.*?)</b>: (.*?)</li>", listed[1])]
                for line in conversion:
                    part, why = line[len("zeldump: %s: " % model):].split(": ", 1)
                    if part != "mesh":
                        self.assertIn((part, why), items)
                if model == long_name:
                    self.assertEqual(lines, conversion)
                    self.assertEqual([part for part, _ in items], ["node sets"])
                    self.assertIn("longer than the host's name buffer", lines[0])

    def test_check_of_a_file_too_old_for_parts(self):
        model = self.tmp / "old.zel"
        data = bytearray(Path(PLATE).read_bytes())
        data[56:60] = struct.pack(">i", 20080101)
        model.write_bytes(data)
        result = run("--check", "-v", model)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.decode().splitlines()
        self.assertTrue(lines[0].startswith(str(model) + ": OK ("), lines)
        self.assertEqual([l.split(":")[1].strip() for l in lines[1:-1]], ["node sets", "recovery data"])
        self.assertTrue(all(l.startswith("  note: ") and "too old" in l for l in lines[1:-1]), lines)
        report = json.loads(run("--check", "--json", "-v", model).stdout)
        self.assertEqual([(m["part"], m["failure"]) for m in report["messages"]],
                         [("node sets", False), ("recovery data", False)])


class ParallelCheck(Folder):
    def test_jobs_check_files_at_once(self):
        """Two named pipes: the first is given data only after the second was
        opened, which a serial check never does."""
        pipes = [self.tmp / "a.zel", self.tmp / "b.zel"]
        for p in pipes:
            os.mkfifo(p)
        data = Path(PLATE).read_bytes()
        served = {p: 0 for p in pipes}
        stop = threading.Event()

        def serve(path):
            while not stop.is_set():
                try:
                    fd = os.open(path, os.O_WRONLY | os.O_NONBLOCK)
                except OSError:
                    time.sleep(0.005)
                    continue
                os.set_blocking(fd, True)
                try:
                    os.write(fd, data)
                except OSError:
                    pass
                os.close(fd)
                served[path] += 1

        process = subprocess.Popen([ZELDUMP, "--check", "--jobs", "2", *map(str, pipes)], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        second = threading.Thread(target=serve, args=(pipes[1],))
        second.start()
        deadline = time.time() + 20
        while served[pipes[1]] == 0 and time.time() < deadline:
            time.sleep(0.01)
        parallel = served[pipes[1]] > 0
        first = threading.Thread(target=serve, args=(pipes[0],))
        first.start()
        out, _ = process.communicate(timeout=60)
        stop.set()
        first.join()
        second.join()
        self.assertTrue(parallel, "the second file was not opened while the first waited")
        self.assertEqual(len(out.decode().splitlines()), 3)


class Usage(unittest.TestCase):
    def test_wrong_usage_exits_2_and_says_why(self):
        cases = [(["--jobs", "3", PLATE], "--jobs go with --check"),
                 (["-v", PLATE], "go with --check"),
                 (["--failures", PLATE], "go with --check"),
                 (["--item", "3", "--geometry", PLATE], "choose one of"),
                 (["--int", PLATE], "go with --item"),
                 (["--item", "3", "--int", "--double", PLATE], "exclude each other"),
                 (["--header", "--item", "3", PLATE], "--header goes with --format csv"),
                 (["--coordinate", "--item", "3", PLATE], "--coordinate goes with --format mtx"),
                 (["--mat-version", "7.3", PLATE], "--mat-version goes with --convert"),
                 (["--check", "--memory-budget", "0", PLATE], "--memory-budget takes a number of bytes"),
                 (["--check", "--memory-budget", "0K", PLATE], "--memory-budget takes a number of bytes"),
                 (["--check", "--memory-budget", "-5M", PLATE], "--memory-budget takes a number of bytes"),
                 (["--check", "--memory-budget", "lots", PLATE], "--memory-budget takes a number of bytes"),
                 (["--vtk", "x.vtu", "-o", "y", PLATE], "-o goes with"),
                 (["--format", "csv", PLATE], "--format and --table go with"),
                 (["--item", "3", PLATE, BEAM], "this mode takes one FILE"),
                 (["--convert", "x.txt", PLATE], "--convert writes .h5"),
                 (["--geometry", "--format", "csv", PLATE], "choose one with --table"),
                 (["--geometry", "--format", "csv", "--table", "cells", PLATE], "has no table cells")]
        for args, why in cases:
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(why, result.stderr.decode())
                self.assertEqual(result.stdout, b"")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
