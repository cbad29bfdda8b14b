#!/usr/bin/env python3
"""One disk in every form ostrevan-scan reads: raw, E01 (ewfacquire), split raw, VHD, VHDX, VMDK, QCOW2
(qemu-img convert) and a pipe. Each must give the raw image's --json output byte for byte, default and --deep, on
one thread and on several; damaged images must fail cleanly or count unreadable sectors, never crash.

    image_forms_test.py PATH/TO/ostrevan-scan
"""

import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

SCAN = None
SECTOR = 512


def message(number, body_lines=3):
    body = "".join("Line %d of message %d\r\n" % (k, number) for k in range(body_lines))
    return ("From: sender%d@example.org\r\nTo: to@example.org\r\nSubject: Message %d\r\n"
            "Date: Tue, 1 Dec 2026 10:%02d:00 +0000\r\n\r\n%s" % (number, number, number % 60, body)).encode()


def make_disk(path, size):
    """Noise with messages: at sector starts, across the 32 KiB chunks of an E01 and the 1 MB pieces of the split
    image, a run longer than the command line's 1 MiB window, LF-only mail inside sectors for the deep scan, and
    a message in the last sectors."""
    rng = random.Random(18)
    disk = bytearray(rng.randbytes(size))

    def put(offset, data):
        disk[offset:offset + len(data)] = data + b"\0"

    for k in range(40):
        put(rng.randrange(1, size // SECTOR - 8) * SECTOR, message(k))
    for boundary in (32768 * 5, 1000000, 2000000):  # a chunk end, split pieces' ends (not sector aligned)
        put(boundary - 700, message(100 + boundary % 97))
    long_run = b"".join(message(200 + k, 200) for k in range(300))  # some 2.5 MB of text in one run
    put(3 * 1024 * 1024, long_run)
    put(3 * 1024 * 1024 - 20000 + 37, message(300).replace(b"\r\n", b"\n") * 2)
    put(size - 2 * SECTOR, message(400, 1))
    with open(path, "wb") as f:
        f.write(disk)


def scan(*args, stdin=None):
    result = subprocess.run([SCAN] + list(args), stdin=stdin if stdin is not None else subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    return result.returncode, result.stdout, result.stderr.decode("utf-8", "replace")


def release_writer(writer, fifo):
    """Waits for the process writing into `fifo`; if the scanner left the pipe before the writer opened or
    finished it, a reader opened here and closed at once ends the writer instead of leaving the test hanging."""
    try:
        writer.wait(timeout=30)
        return
    except subprocess.TimeoutExpired:
        pass
    reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
    os.close(reader)
    try:
        writer.wait(timeout=30)
    except subprocess.TimeoutExpired:
        writer.kill()
        writer.wait()


def summary_counts(stderr):
    """(sectors scanned, unreadable, messages found) from the summary line."""
    match = re.search(r": (\d+) sectors scanned, (\d+) unreadable, (\d+) messages found", stderr)
    return tuple(int(group) for group in match.groups()) if match else None


def tool(*command, cwd):
    subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class Forms(unittest.TestCase):
    folder = None

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="ostrevan-forms-")
        f = cls.folder
        make_disk(os.path.join(f, "disk.raw"), 6 * 1024 * 1024)
        os.mkdir(os.path.join(f, "ewf"))
        tool("ewfacquire", "-u", "-q", "-t", os.path.join(f, "ewf", "disk"), "-c", "deflate:fast", "-S", "1MiB",
             os.path.join(f, "disk.raw"), cwd=f)
        os.mkdir(os.path.join(f, "ewf2"))
        tool("ewfacquire", "-u", "-q", "-f", "encase7-v2", "-t", os.path.join(f, "ewf2", "disk"),
             os.path.join(f, "disk.raw"), cwd=f)
        for name, options in (("disk.qcow2", ["-O", "qcow2"]), ("zipped.qcow2", ["-O", "qcow2", "-c"]),
                              ("dynamic.vhd", ["-O", "vpc"]), ("fixed.vhd", ["-O", "vpc", "-o", "subformat=fixed"]),
                              ("disk.vhdx", ["-O", "vhdx"]), ("sparse.vmdk", ["-O", "vmdk"]),
                              ("flat.vmdk", ["-O", "vmdk", "-o", "subformat=twoGbMaxExtentFlat"])):
            tool("qemu-img", "convert", "-q", "-f", "raw", *options, "disk.raw", name, cwd=f)
        os.mkdir(os.path.join(f, "split"))
        tool("split", "-b", "1000000", "-d", "-a", "3", "--numeric-suffixes=1", "../disk.raw", "disk.dd.",
             cwd=os.path.join(f, "split"))
        os.mkdir(os.path.join(f, "split0"))
        tool("split", "-b", "1048576", "-d", "-a", "3", "../disk.raw", "disk.", cwd=os.path.join(f, "split0"))
        cls.forms = ["ewf/disk.E01", "ewf2/" + sorted(os.listdir(os.path.join(f, "ewf2")))[0], "disk.qcow2",
                     "zipped.qcow2", "dynamic.vhd", "fixed.vhd", "disk.vhdx", "sparse.vmdk", "flat.vmdk",
                     "split/disk.dd.001", "split0/disk.000"]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.folder, name)

    def reference(self, mode):
        code, out, err = scan("-q", "--json", *mode, self.path("disk.raw"))
        self.assertEqual(code, 0, err)
        self.assertGreater(out.count(b"\n"), 10)
        return out

    def test_every_form_gives_the_raw_images_output(self):
        for mode in ([], ["--deep"]):
            expected = self.reference(mode)
            for form in self.forms:
                for threads in (["--threads", "1"], []):
                    with self.subTest(form=form, mode=mode, threads=threads):
                        code, out, err = scan("--json", *mode, *threads, self.path(form))
                        self.assertEqual(code, 0, err)
                        self.assertEqual(out, expected)
                        self.assertEqual(summary_counts(err)[1], 0, err)

    def test_standard_input_and_a_named_pipe_give_the_raw_images_output(self):
        for mode in ([], ["--deep"]):
            expected = self.reference(mode)
            with self.subTest(mode=mode, source="-"), open(self.path("disk.raw"), "rb") as disk:
                code, out, err = scan("--json", *mode, "-", stdin=disk)
                self.assertEqual(code, 0, err)
                self.assertEqual(out, expected)
                self.assertEqual(summary_counts(err)[0], 6 * 1024 * 1024 // SECTOR, err)
            with self.subTest(mode=mode, source="pipe"):
                writer = subprocess.Popen(["cat", self.path("disk.raw")], stdout=subprocess.PIPE)
                code, out, err = scan("-q", "--json", *mode, "-", stdin=writer.stdout)
                writer.stdout.close()
                writer.wait()
                self.assertEqual(code, 0, err)
                self.assertEqual(out, expected)
            with self.subTest(mode=mode, source="fifo"):
                fifo = self.path("fifo")
                os.mkfifo(fifo)
                try:
                    writer = subprocess.Popen("cat '%s' > '%s'" % (self.path("disk.raw"), fifo), shell=True)
                    code, out, err = scan("-q", "--json", *mode, fifo)
                    release_writer(writer, fifo)
                finally:
                    os.unlink(fifo)
                self.assertEqual(code, 0, err)
                self.assertEqual(out, expected)

    def test_a_stream_is_refused_where_it_would_be_read_out_of_order(self):
        for args in (["--part", "1/2"], ["--export", self.path("out"), "--from", self.path("list.json")]):
            with self.subTest(args=args), open(self.path("disk.raw"), "rb") as disk:
                code, out, err = scan(*args, "-", stdin=disk)
                self.assertEqual(code, 1, err)
                self.assertIn("stream", err)
                self.assertFalse(os.path.exists(self.path("out")))

    def test_a_stream_longer_than_what_it_keeps_gives_the_files_output(self):
        # 100 MiB of zeros around mail, some at the end: the stream lets its first pieces go long before that.
        big = self.path("big.raw")
        with open(big, "wb") as f:
            f.truncate(100 * 1024 * 1024)
            for k, at in enumerate((0x1000, 50 * 1024 * 1024 + 12345, 100 * 1024 * 1024 - 3 * 1024 * 1024)):
                f.seek(at)
                f.write(b"".join(message(k * 1000 + n, 50) for n in range(400)))
        try:
            expected = scan("-q", "--json", big)[1]
            self.assertGreater(expected.count(b"\n"), 1000)
            with open(big, "rb") as disk:
                code, out, err = scan("-q", "--json", "-", stdin=disk)
            self.assertEqual(code, 0, err)
            self.assertEqual(out, expected)
        finally:
            os.unlink(big)

    def test_a_damaged_e01_counts_its_bad_chunk_and_reads_the_rest(self):
        damaged = self.path("damaged")
        shutil.copytree(self.path("ewf"), damaged)
        with open(os.path.join(damaged, "disk.E02"), "r+b") as f:  # inside a chunk of the second segment
            f.seek(500000)
            f.write(b"\xff" * 64)
        report = os.path.join(damaged, "report.xml")
        code, out, err = scan("--json", "--report", report, os.path.join(damaged, "disk.E01"))
        self.assertEqual(code, 0, err)
        sectors, unreadable, found = summary_counts(err)
        self.assertEqual(unreadable % 64, 0, err)  # whole chunks of 64 sectors
        self.assertGreaterEqual(unreadable, 64, err)
        # The report gives the same count, and the runs of unreadable sectors that make it up.
        ns = {"d": "http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML"}
        stats = ET.parse(report).getroot().find("d:runstats", ns)
        counted = stats.find("d:unreadable_sectors", ns)
        self.assertEqual(int(counted.get("count")), unreadable)
        runs = counted.findall("d:sector_run", ns)
        self.assertEqual(sum(int(r.get("count")) for r in runs), unreadable)
        self.assertTrue(all(int(r.get("start")) % 64 == 0 for r in runs))
        expected = self.reference([]).splitlines()
        lines = out.splitlines()
        self.assertGreater(len(lines), 0)
        # What lies outside the damaged chunk is found as in the raw image.
        offsets = {re.search(rb'"offset":(\d+)', line).group(1) for line in expected}
        for line in lines:
            self.assertIn(re.search(rb'"offset":(\d+)', line).group(1), offsets)

    def test_truncated_and_incomplete_images_fail_cleanly_or_count_unreadable_sectors(self):
        cases = []
        truncated = self.path("truncated")
        shutil.copytree(self.path("ewf"), truncated)
        os.truncate(os.path.join(truncated, "disk.E03"), 300000)
        cases.append(("truncated E01 segment", os.path.join(truncated, "disk.E01")))
        first_only = self.path("first-only")
        os.mkdir(first_only)
        shutil.copy(self.path("ewf/disk.E01"), first_only)
        cases.append(("missing E01 segments", os.path.join(first_only, "disk.E01")))
        header_only = self.path("header-only")
        os.mkdir(header_only)
        with open(self.path("ewf/disk.E01"), "rb") as f, open(os.path.join(header_only, "disk.E01"), "wb") as g:
            g.write(f.read(100))
        cases.append(("E01 cut in its header", os.path.join(header_only, "disk.E01")))
        renamed = os.path.join(header_only, "disk.img")
        shutil.copy(os.path.join(header_only, "disk.E01"), renamed)
        cases.append(("E01 cut in its header and renamed", renamed))
        lonely = self.path("lonely")
        os.mkdir(lonely)
        shutil.copy(self.path("flat.vmdk"), lonely)
        cases.append(("VMDK without its extent", os.path.join(lonely, "flat.vmdk")))
        cut_qcow = self.path("cut.qcow2")
        shutil.copy(self.path("disk.qcow2"), cut_qcow)
        os.truncate(cut_qcow, os.path.getsize(cut_qcow) // 2)
        cases.append(("truncated QCOW2", cut_qcow))
        for name, source in cases:
            with self.subTest(name):
                code, out, err = scan("--json", source)
                self.assertIn(code, (0, 1), err)  # never a crash
                if code == 1:
                    self.assertIn(source, err)
                    self.assertEqual(out, b"")
                else:
                    self.assertGreater(summary_counts(err)[1], 0, err)
        code, _, err = scan(os.path.join(lonely, "flat.vmdk"))
        self.assertEqual(code, 1)
        self.assertIn("flat-f001.vmdk", err)
        # A damaged E01 under another name is refused for what is wrong with its bytes, not for its name.
        code, _, err = scan(renamed)
        self.assertEqual(code, 1)
        self.assertIn("cannot be opened as an E01 image", err)


if __name__ == "__main__":
    SCAN = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
