#!/usr/bin/env python3
"""ostrevan-scan --deep over volumes written by real tools (tools/make-deep-fixtures) against where each message
was written: per kind of volume at least 98 % of the messages found at their place (offset, or forensic path
inside compressed data) and at least 95 % byte-exact, nothing on the volume of decoys; and the default scan on the
same volumes gives exactly what the standard scan written out step by step gives (tests/scan/ReferenceScanMain.cpp).

    deep_fixtures_test.py OSTREVAN_SCAN REFERENCE_SCAN [REPO_ROOT]

Prints the figures of each kind (ctest -V shows them).
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SCAN = REFERENCE = None
REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOLS = ("mkfs.fat", "mcopy", "mdel", "mkfs.ext4", "debugfs", "tar", "mkfs.btrfs", "mkfs.xfs", "mkntfs", "ntfs-3g",
         "doveadm", "procmail", "formail", "movemail", "mutt", "script", "gzip", "zip", "zstd")


def have(tool):
    return shutil.which(tool) or os.path.exists("/usr/sbin/" + tool)


# The share of each kind's messages that the deep scan must find at their place, and byte-exact, and the most
# records found elsewhere (as a share of the messages). A kind made but not listed here would be measured and
# printed only.
# On btrfs, stale copies of inline files in the leaves' free space whose file the volume's trees hold whole are
# left out; the others are records of their own.
TARGETS = {kind: (0.98, 0.95, 0.01) for kind in (
    "fat32-eml-crlf", "fat32-mbox-crlf", "ext4-maildir-lf", "ext4-mbox-lf", "ext4-mh-lf", "tar-eml-lf", "decoys",
    "procmail-mbox-ext4", "mutt-mbox-ext4", "mailutils-maildir-btrfs", "mailutils-mh-ntfs", "eml-ntfs",
    "dovecot-sdbox-ext4", "dovecot-mdbox-xfs", "btrfs-zstd-maildir", "gzip-mbox-ext4", "zip-eml-ext4",
    "zstd-mbox-ext4")}


def place(item):
    """Where a message lies: its path inside compressed data, else its volume offset (None: not known)."""
    return item.get("path") or item["offset"]


def scan_json(*args):
    result = subprocess.run([SCAN, "--json", "-q", *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
    if result.returncode != 0:
        raise AssertionError("ostrevan-scan %s: %s" % (" ".join(args), result.stderr.decode(errors="replace")))
    return [json.loads(line) for line in result.stdout.splitlines()]


class DeepFixtures(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        missing = [tool for tool in TOOLS if not have(tool)]
        if missing:
            raise unittest.SkipTest("missing %s (make deps installs them)" % ", ".join(missing))
        # OSTREVAN_DEEP_FIXTURES: a folder that make-deep-fixtures filled before, used as it is and kept.
        cls.kept = os.environ.get("OSTREVAN_DEEP_FIXTURES")
        cls.folder = cls.kept or tempfile.mkdtemp(prefix="ostrevan-deep-")
        if not cls.kept:
            subprocess.run([os.path.join(REPO, "tools", "make-deep-fixtures"), cls.folder], check=True,
                           stdout=subprocess.DEVNULL)
        with open(os.path.join(cls.folder, "truth.json")) as f:
            cls.truth = json.load(f)

    @classmethod
    def tearDownClass(cls):
        if not cls.kept:
            shutil.rmtree(cls.folder, ignore_errors=True)

    def image(self, volume):
        return os.path.join(self.folder, volume["image"])

    def volumes(self):
        """The volumes made here, each kind left out (no root, no mount) named once."""
        for volume in self.truth:
            if volume.get("skipped"):
                print("%-24s left out: %s" % (volume["kind"], volume["skipped"]))
                continue
            yield volume

    def test_the_deep_scan_finds_the_messages_where_they_were_written(self):
        print("\n%-24s %9s %9s %9s %8s  %s" % ("kind", "messages", "found", "exact", "others",
                                               "default scan: found, exact"))
        for volume in self.volumes():
            with self.subTest(volume["kind"]):
                records = scan_json("--deep", self.image(volume))
                found = {place(item): item for item in records}
                default = {place(item): item for item in scan_json(self.image(volume))}
                expected = volume["messages"]
                # A message is found at its place (offset, or path inside compressed data); one whose place is not
                # known (compressed extents of a file system) is found when its text is.
                texts = {item["sha256"] for item in records}
                at = [m for m in expected if place(m) in found or (place(m) is None and m["sha256"] in texts)]
                exact = [m for m in at if place(m) is None or found[place(m)]["sha256"] == m["sha256"]]
                others = len(set(found) - {place(m) for m in expected} - {None})
                if any(place(m) is None for m in expected):
                    others = len([r for r in records if r["sha256"] not in {m["sha256"] for m in expected}])
                total = len(expected)
                default_at = [m for m in expected if place(m) in default]
                default_exact = [m for m in default_at if default[place(m)]["sha256"] == m["sha256"]]
                percent = lambda part: 100.0 * len(part) / max(total, 1)
                print("%-24s %9d %8.1f%% %8.1f%% %8d  %.1f%%, %.1f%%%s" % (
                    volume["kind"], total, percent(at), percent(exact), others, percent(default_at),
                    percent(default_exact), "" if volume["kind"] in TARGETS else "  (no target yet)"))
                if volume["kind"] == "decoys":
                    self.assertEqual(found, {})
                    continue
                self.assertGreaterEqual(total, 100)
                # Every message that the default scan finds where it was written, the deep scan finds too.
                planted = {place(m) for m in expected}
                self.assertLessEqual(set(default) & planted, set(found))
                if volume["kind"] not in TARGETS:
                    continue
                least_found, least_exact, most_others = TARGETS[volume["kind"]]
                self.assertGreaterEqual(len(at), least_found * total)
                self.assertGreaterEqual(len(exact), least_exact * total)
                self.assertLessEqual(others, most_others * total)

    def test_the_default_scan_is_the_reference_scan_on_these_volumes(self):
        for volume in self.volumes():
            with self.subTest(volume["kind"]):
                reference = subprocess.run([REFERENCE, self.image(volume), str(volume["sector_size"])],
                                           stdout=subprocess.PIPE, check=True, timeout=600).stdout.decode()
                expected = [tuple(line.split()) for line in reference.splitlines()]
                actual = [(str(m["offset"]), str(m["run_offset"]), str(m["size"]), m["sha256"])
                          for m in scan_json(self.image(volume))]
                self.assertEqual(actual, expected)

    def test_unique_lists_each_text_once(self):
        volume = next(v for v in self.truth if v["kind"] == "ext4-maildir-lf")
        all_found = scan_json("--deep", self.image(volume))
        result = subprocess.run([SCAN, "--deep", "--unique", "--json", self.image(volume)], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, check=True)
        unique = [json.loads(line) for line in result.stdout.splitlines()]
        self.assertEqual(len({m["sha256"] for m in all_found}), len(unique))
        self.assertEqual(len({m["sha256"] for m in unique}), len(unique))
        self.assertIn("%d duplicates dropped" % (len(all_found) - len(unique)), result.stderr.decode())


if __name__ == "__main__":
    SCAN, REFERENCE = sys.argv[1], sys.argv[2]
    if len(sys.argv) > 3:
        REPO = sys.argv[3]
    unittest.main(argv=[sys.argv[0], "-v"])
