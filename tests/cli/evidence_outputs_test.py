#!/usr/bin/env python3
"""ostrevan-scan's outputs for examiners, run as a child process: the DFXML report (--report), checked well-formed
by xmllint and read back against the JSON lines and the .eml exports of the same run, and the mbox export
(--export-mbox), read back with Python's mailbox module and compared with the .eml exports byte for byte. Neither
ever overwrites a file.

    evidence_outputs_test.py PATH/TO/ostrevan-scan   (the program may be a command line, e.g. "wine-run x.exe")
"""

import json
import mailbox
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

SCAN = []
SECTOR = 512
NS = {"d": "http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML"}


def message(sender, subject, body, date="Tue, 1 Dec 2026 10:00:00 +0000"):
    return ("From: %s\r\nTo: x@example.org\r\nSubject: %s\r\nDate: %s\r\n\r\n%s\r\n" % (sender, subject, date, body)
            ).encode("latin-1")


MESSAGES = [
    (2, message("Ann <ann@example.org>", "Budget & <plans>", "From the start, the numbers.\r\n>From quoted\r\nAnn")),
    (20, message("bob@example.org (Bob)", "Cafe & <more>", "Plain body.", "Sat, 31 Dec 2016 23:59:59 -0800")),
    (40, message("Nobody", "No date", "Body\r\n\r\nFrom here too", "not a date at all")),
]


def run(*args):
    result = subprocess.run(SCAN + list(args), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, timeout=300)
    return result.returncode, result.stdout, result.stderr.decode("latin-1")


def mboxrd_unescaped(text):
    return re.sub(rb"(?m)^>(>*From )", rb"\1", text)


class EvidenceOutputs(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="ostrevan-evidence-")
        image = bytearray(64 * SECTOR)
        for sector, text in MESSAGES:
            image[sector * SECTOR:sector * SECTOR + len(text)] = text
        self.image = self.path("small.img")
        with open(self.image, "wb") as f:
            f.write(image)

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.folder, name)

    def scan_everything(self, *extra):
        code, out, err = run("--json", "--export", self.path("eml"), "--export-mbox", self.path("all.mbox"),
                             "--report", self.path("report.xml"), *extra, self.image)
        self.assertEqual(code, 0, err)
        return [json.loads(line) for line in out.decode("ascii").splitlines()]

    def eml(self, position):
        with open(self.path("eml/RecoveredEmail%d.eml" % position), "rb") as f:
            return f.read()

    def test_mbox_holds_every_listed_message_as_its_eml_export(self):
        lines = self.scan_everything()
        self.assertEqual(len(lines), len(MESSAGES))
        box = mailbox.mbox(self.path("all.mbox"), create=False)
        keys = list(box.keys())
        self.assertEqual(len(keys), len(lines))
        for position, key in enumerate(keys):
            self.assertEqual(mboxrd_unescaped(box.get_bytes(key)), self.eml(position))
        senders = [box.get_message(key).get_from() for key in keys]
        self.assertEqual(senders, ["ann@example.org Tue Dec  1 10:00:00 2026",
                                   "bob@example.org Sun Jan  1 07:59:59 2017",
                                   "MAILER-DAEMON Thu Jan  1 00:00:00 1970"])
        # The escaping is there in the file: no body line reads as the start of a message.
        with open(self.path("all.mbox"), "rb") as f:
            self.assertEqual(len(re.findall(rb"(?m)^From ", f.read())), len(lines))

    def test_mbox_with_a_keyword_holds_only_the_listed_messages(self):
        code, out, err = run("-q", "--keyword", "plain", "--export-mbox", self.path("one.mbox"), self.image)
        self.assertEqual(code, 0, err)
        box = mailbox.mbox(self.path("one.mbox"), create=False)
        self.assertEqual([box.get_bytes(k) for k in box.keys()], [MESSAGES[1][1]])

    def test_report_is_well_formed_dfxml_that_tells_the_run_and_every_message(self):
        lines = self.scan_everything()
        if shutil.which("xmllint"):
            check = subprocess.run(["xmllint", "--noout", self.path("report.xml")], stderr=subprocess.PIPE)
            self.assertEqual(check.returncode, 0, check.stderr)
        root = ET.parse(self.path("report.xml")).getroot()
        self.assertEqual(root.tag, "{%s}dfxml" % NS["d"])
        creator = root.find("d:creator", NS)
        self.assertEqual(creator.findtext("d:program", namespaces=NS), "ostrevan-scan")
        self.assertTrue(creator.findtext("d:version", namespaces=NS))
        self.assertTrue(creator.findtext("d:build_environment/d:compiler", namespaces=NS))
        command = creator.findtext("d:execution_environment/d:command_line", namespaces=NS)
        self.assertIn("--report", command)
        self.assertIn(os.path.basename(self.image), command)
        source = root.find("d:source", NS)
        self.assertEqual(source.findtext("d:image_filename", namespaces=NS), self.image)
        self.assertEqual(source.findtext("d:imagesize", namespaces=NS), str(64 * SECTOR))
        self.assertEqual(source.findtext("d:sectorsize", namespaces=NS), str(SECTOR))
        objects = root.findall("d:fileobject", NS)
        self.assertEqual(len(objects), len(lines))
        for position, (item, line) in enumerate(zip(objects, lines)):
            self.assertEqual(item.findtext("d:filename", namespaces=NS), "RecoveredEmail%d.eml" % position)
            self.assertEqual(item.findtext("d:filesize", namespaces=NS), str(line["size"]))
            run_ = item.find("d:byte_runs/d:byte_run", NS)
            self.assertEqual((int(run_.get("img_offset")), int(run_.get("len"))), (line["offset"], line["size"]))
            digest = item.find("d:hashdigest", NS)
            self.assertEqual((digest.get("type"), digest.text), ("sha256", line["sha256"]))
        stats = root.find("d:runstats", NS)
        self.assertEqual(stats.findtext("d:sectors", namespaces=NS), "64")
        self.assertEqual(stats.find("d:unreadable_sectors", NS).get("count"), "0")
        self.assertGreaterEqual(float(stats.findtext("d:clocktime", namespaces=NS)), 0)

    def test_report_without_export_names_no_file(self):
        code, _, err = run("-q", "--report", self.path("plain.xml"), self.image)
        self.assertEqual(code, 0, err)
        root = ET.parse(self.path("plain.xml")).getroot()
        self.assertEqual(len(root.findall("d:fileobject", NS)), len(MESSAGES))
        self.assertIsNone(root.find("d:fileobject/d:filename", NS))

    def test_neither_overwrites_a_file_and_a_refusal_comes_before_the_scan(self):
        for option in ("--report", "--export-mbox"):
            with self.subTest(option):
                target = self.path("existing" + option)
                with open(target, "wb") as f:
                    f.write(b"keep me")
                code, out, err = run("--json", "--export", self.path("eml" + option), option, target, self.image)
                self.assertEqual(code, 1)
                self.assertIn(target, err)
                self.assertIn("not overwritten", err)
                self.assertEqual(out, b"")
                self.assertFalse(os.path.exists(self.path("eml" + option)))  # nothing else written either
                with open(target, "rb") as f:
                    self.assertEqual(f.read(), b"keep me")

    def test_an_unusable_source_leaves_no_report_or_mbox(self):
        code, _, err = run("--report", self.path("r.xml"), "--export-mbox", self.path("m.mbox"), self.path("none.img"))
        self.assertEqual(code, 1)
        self.assertEqual(sorted(os.listdir(self.folder)), ["small.img"])


if __name__ == "__main__":
    SCAN = shlex.split(sys.argv.pop(1))
    unittest.main(verbosity=2)
