#!/usr/bin/env python3
"""ostrevan-scan split into parts run by GNU parallel (in random order) and by a Slurm job array, then merged:
the merge's output is byte for byte the single scan's, on the mail-dense benchmark image (128 MiB here) and on
random volumes with runs across every part's edge, by default and with --deep; parts that do not make one scan
are refused naming the file; the messages of a merged list are exported as a single scan exports them.

    parts_test.py PATH/TO/ostrevan-scan REPO_ROOT
"""

import filecmp
import gzip
import io
import os
import random
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET
import zipfile
import zlib

SCAN = None
REPO = None
SECTOR = 512


def run(*args, **kwargs):
    result = subprocess.run([SCAN] + list(args), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, timeout=600, **kwargs)
    return result.returncode, result.stdout, result.stderr.decode("latin-1")


def part_first_sector(sectors, part, parts):
    """The first sector of part `part` (from 1) of `parts`, as ostrevan-scan cuts the volume."""
    walked = max(sectors - 1, 0)
    each, extra = divmod(walked, parts)
    return 1 + (part - 1) * each + min(part - 1, extra)


def message(rng, n, line_end=b"\r\n"):
    body = b"".join(b"line %d of message %d with the word budget\r\n" % (k, n) for k in range(rng.randint(1, 40)))
    text = (b"From: sender%d@example.org\r\nTo: team@example.net\r\nSubject: Note %d\r\n"
            b"Date: Tue, 1 Dec 2026 10:00:00 +0000\r\n\r\n" % (n, n)) + body
    return text.replace(b"\r\n", line_end)


def random_volume(path, seed, sectors, splits):
    """Noise, zeros and mail at random places, and at every edge of every split in `splits` a run that begins a
    few sectors before the edge, holds a message that begins exactly at the edge and goes on past it."""
    rng = random.Random(seed)
    image = bytearray(rng.randbytes(sectors * SECTOR))
    for k in range(0, len(image), 4096):
        if rng.random() < 0.5:
            image[k:k + 4096] = bytes(4096)
    n = 0

    def put(at, run):
        end = min(at + len(run), len(image))
        image[at:end] = run[:end - at]

    for _ in range(sectors // 16):
        n += 1
        put(rng.randrange(1, sectors) * SECTOR, message(rng, n, rng.choice([b"\r\n", b"\n"])) + b"\0")
    for parts in splits:
        for part in range(2, parts + 1):
            edge = part_first_sector(sectors, part, parts)
            start = edge - rng.randint(1, 3)
            room = (edge - start) * SECTOR  # the second message of the run begins at the edge
            n += 1
            first = message(rng, n)[:room - 2] + b"\r\n"
            n += 1
            run = first + b" " * (room - len(first)) + message(rng, n) + b"x" * rng.randint(0, 3 * SECTOR) + b"\0"
            put(start * SECTOR, run)
    with open(path, "wb") as f:
        f.write(image)


class Parts(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="ostrevan-parts-")
        cls.bench = os.path.join(cls.folder, "bench.img")
        subprocess.run([sys.executable, os.path.join(REPO, "bench", "scan", "make-bench-image"), "mail", cls.bench,
                        "128"], check=True, stdout=subprocess.DEVNULL)
        cls.volumes = []
        for seed in (1, 2):
            path = os.path.join(cls.folder, "random-%d.img" % seed)
            random_volume(path, seed, 4096 + seed * 77, (7, 64))
            cls.volumes.append(path)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def parts_dir(self, name):
        path = os.path.join(self.folder, name)
        shutil.rmtree(path, ignore_errors=True)
        os.makedirs(path)
        return path

    @staticmethod
    def write_part(image, part, parts, options, path):
        """Part `part` of `parts` of the scan of `image` into the file `path`."""
        with open(path, "wb") as f:
            subprocess.run([SCAN, "--part", "%d/%d" % (part, parts), *options, "-q", image], stdout=f, check=True)
        return path

    def write_parts(self, image, parts, options, out_dir):
        """Every part, one after the other, into out_dir/part.K."""
        return [self.write_part(image, part, parts, options, os.path.join(out_dir, "part.%d" % part))
                for part in range(1, parts + 1)]

    def run_parts_with_parallel(self, image, parts, options, out_dir, sshlogin=None):
        """Every part run by GNU parallel, two at a time, in random order."""
        command = ["parallel", "--halt", "now,fail=1", "-j", "2", "--shuf"]
        if sshlogin:
            command += ["--sshlogin", sshlogin]
        command += ["%s --part {}/%d %s -q %s > %s/part.{}" % (SCAN, parts, " ".join(options), image, out_dir),
                    ":::"] + [str(k) for k in range(1, parts + 1)]
        subprocess.run(command, check=True, stdin=subprocess.DEVNULL, timeout=600)
        return [os.path.join(out_dir, "part.%d" % k) for k in range(1, parts + 1)]

    def expect_merge_is_single(self, image, options, files, outputs=(("--json",),)):
        for output in outputs:
            code, single, err = run(*output, *options, "-q", image)
            self.assertEqual(code, 0, err)
            shuffled = list(files)
            random.shuffle(shuffled)
            code, merged, err = run("merge", *output, "-q", *shuffled)
            self.assertEqual(code, 0, err)
            self.assertGreater(single.count(b"\n"), 5)
            self.assertTrue(merged == single, "%s %s %s: the merge differs from the single scan" %
                            (os.path.basename(image), options, output))

    def test_parts_run_by_gnu_parallel_merge_into_the_single_scan(self):
        if not shutil.which("parallel"):
            self.skipTest("GNU parallel missing (tools/install-deps installs it)")
        for image in [self.bench] + self.volumes:
            for options in ((), ("--deep",)):
                for parts in (7, 64):
                    out_dir = self.parts_dir("parallel")
                    files = self.run_parts_with_parallel(image, parts, options, out_dir)
                    outputs = (("--json",),)
                    if parts == 7:  # the table and the options the merge applies, once per image and mode
                        outputs += ((), ("--json", "--unique"))
                    self.expect_merge_is_single(image, options, files, outputs)

    def test_the_command_across_hosts_runs_with_this_machine_as_its_host(self):
        # `--sshlogin :` is GNU parallel's name for this machine: the command of the README, without ssh.
        if not shutil.which("parallel"):
            self.skipTest("GNU parallel missing (tools/install-deps installs it)")
        files = self.run_parts_with_parallel(self.volumes[0], 7, (), self.parts_dir("sshlogin"), sshlogin=":")
        self.expect_merge_is_single(self.volumes[0], (), files)

    def test_the_keyword_goes_to_the_parts_and_unique_to_the_merge(self):
        files = self.write_parts(self.volumes[0], 7, ("--keyword", "budget"), self.parts_dir("keyword"))
        self.expect_merge_is_single(self.volumes[0], ("--keyword", "budget"), files,
                                    (("--json",), ("--unique",), ("--json", "--unique")))

    def test_the_summary_of_the_merge_is_the_whole_scans(self):
        out_dir = self.parts_dir("summary")
        files = self.run_parts_with_parallel(self.volumes[1], 7, (), out_dir) if shutil.which("parallel") else []
        if not files:
            self.skipTest("GNU parallel missing")
        _, _, single = run("--json", self.volumes[1])
        code, _, merged = run("merge", "--json", *files)
        self.assertEqual(code, 0, merged)
        whole = single.split(", ")[:3]
        self.assertEqual(merged.split(", ")[:3], whole)
        self.assertIn("merged from 7 parts", merged)

    def test_parts_that_do_not_make_one_scan_are_refused_naming_the_file(self):
        out_dir = self.parts_dir("refused")
        files = self.write_parts(self.volumes[0], 4, (), out_dir)
        foreign = self.write_part(self.volumes[0], 2, 4, ("--deep",), os.path.join(out_dir, "deep.2"))
        changed = os.path.join(out_dir, "changed.img")  # the same size, one byte changed in the last sector
        with open(self.volumes[0], "rb") as f, open(changed, "wb") as g:
            data = bytearray(f.read())
            data[-1] ^= 1
            g.write(data)
        other = self.write_part(changed, 4, 4, (), os.path.join(out_dir, "other.4"))
        cut = os.path.join(out_dir, "cut.3")
        with open(files[2], "rb") as f, open(cut, "wb") as g:
            g.write(f.read()[:-20])
        cases = [
            (files[:2] + files[3:], "missing: the one numbered 3"),
            (files + [files[1]], files[1] + ": the part numbered 2 of 4 is given twice"),
            ([files[0], foreign] + files[2:], foreign + ": the part numbered 2 of 4 belongs to another scan"),
            (files[:2] + [cut, files[3]], cut + ": the part numbered 3 of 4 is incomplete"),
            (files[:3] + [other], other + ": the part numbered 4 of 4 belongs to another volume"),
            (files + [self.volumes[0]], self.volumes[0] + ": not a part"),
            (files + [os.path.join(out_dir, "absent")], "absent: cannot open"),
        ]
        for given, said in cases:
            code, out, err = run("merge", "--json", *given)
            self.assertEqual((code, out), (1, b""), err)
            self.assertIn(said, err)

    def test_bad_part_options_are_bad_usage(self):
        for args in (["--part", "0/3"], ["--part", "4/3"], ["--part", "3"], ["--part", "1/3", "--unique"],
                     ["--part", "1/3", "--export", self.folder], ["--from", "x"], ["--from", "x", "--deep", "--report", "r.xml"],
                     ["merge"],
                     ["merge", "--deep", "x"]):
            code, _, err = run(*args, self.volumes[0]) if args[0] != "merge" else run(*args)
            self.assertEqual(code, 2, "%s: %s" % (args, err))

    def test_export_from_a_merged_list_writes_the_single_scans_files(self):
        out_dir = self.parts_dir("export")
        files = self.write_parts(self.volumes[1], 7, ("--deep",), out_dir)
        code, merged, err = run("merge", "--json", *files)
        self.assertEqual(code, 0, err)
        listing = os.path.join(out_dir, "scan.json")
        with open(listing, "wb") as f:
            f.write(merged)
        single_dir, list_dir = os.path.join(out_dir, "single"), os.path.join(out_dir, "from-list")
        code, _, err = run("--deep", "-q", "--export", single_dir, self.volumes[1])
        self.assertEqual(code, 0, err)
        code, _, err = run("--export", list_dir, "--from", listing, self.volumes[1])
        self.assertEqual(code, 0, err)
        names = sorted(os.listdir(single_dir))
        self.assertGreater(len(names), 5)
        self.assertEqual(sorted(os.listdir(list_dir)), names)
        match, mismatch, errors = filecmp.cmpfiles(single_dir, list_dir, names, shallow=False)
        self.assertEqual((mismatch, errors), ([], []))
        # The list's report tells each message as the single scan's report does, and no unreadable count it
        # cannot know.
        reports = {}
        for name, args in (("single", ("--deep", self.volumes[1])), ("list", ("--from", listing, self.volumes[1]))):
            reports[name] = os.path.join(out_dir, name + ".xml")
            code, _, err = run("-q", "--report", reports[name], *args)
            self.assertEqual(code, 0, err)
        ns = {"d": "http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML"}
        def fileobjects(path):
            root = ET.parse(path).getroot()
            return root, [(o.findtext("d:filesize", namespaces=ns), o.find("d:byte_runs/d:byte_run", ns).attrib,
                           o.findtext("d:hashdigest", namespaces=ns)) for o in root.findall("d:fileobject", ns)]
        single_root, single_objects = fileobjects(reports["single"])
        list_root, list_objects = fileobjects(reports["list"])
        self.assertEqual(list_objects, single_objects)
        self.assertEqual(len(list_objects), len(names))
        self.assertIsNotNone(single_root.find("d:runstats/d:unreadable_sectors", ns))
        self.assertIsNone(list_root.find("d:runstats/d:unreadable_sectors", ns))
        # A list that does not fit the source: the message is named and the export fails.
        other = os.path.join(out_dir, "other.img")
        with open(self.volumes[1], "rb") as f, open(other, "wb") as g:
            data = bytearray(f.read())
            data[:] = bytes(len(data))
            g.write(data)
        code, _, err = run("--export", os.path.join(out_dir, "other"), "--from", listing, other)
        self.assertEqual(code, 1, err)
        self.assertIn("does not match its sha256", err)

    def test_export_from_a_list_expands_the_messages_found_inside_compressed_data(self):
        out_dir = self.parts_dir("compressed")
        def message(k):
            return ("From: sender%d@example.org\nTo: team@example.net\nSubject: inside %d\nMessage-ID: <%d@x>\n\n"
                    "Body of message %d.\n" % (k, k, k, k))
        mbox = "".join("From sender%d@example.org Thu Dec 10 13:45:00 2026\n%s\n" % (k, message(k))
                       for k in range(4)).encode()
        packed = io.BytesIO()
        with zipfile.ZipFile(packed, "w", zipfile.ZIP_DEFLATED) as z:
            for k in range(4, 7):
                z.writestr("m%d.eml" % k, message(k))
        volume = os.path.join(out_dir, "volume.img")
        with open(volume, "wb") as f:
            f.write(bytes(1 << 20))
            f.seek(8 * 512)
            f.write(gzip.compress(mbox))
            f.seek(300 * 512)
            f.write(packed.getvalue())
        code, listing, err = run("--deep", "--json", "-q", volume)
        self.assertEqual(code, 0, err)
        self.assertEqual(listing.count(b'"path":'), 7)
        with open(os.path.join(out_dir, "list.json"), "wb") as f:
            f.write(listing)
        single_dir, list_dir = os.path.join(out_dir, "single"), os.path.join(out_dir, "from-list")
        code, _, err = run("--deep", "-q", "--export", single_dir, volume)
        self.assertEqual(code, 0, err)
        code, _, err = run("-q", "--export", list_dir, "--from", os.path.join(out_dir, "list.json"), volume)
        self.assertEqual(code, 0, err)
        names = sorted(os.listdir(single_dir))
        self.assertEqual(len(names), 7)
        self.assertEqual(sorted(os.listdir(list_dir)), names)
        self.assertEqual(filecmp.cmpfiles(single_dir, list_dir, names, shallow=False)[1:], ([], []))

    def test_a_zip_archive_across_part_edges_merges_into_the_single_scan(self):
        """Entries of one archive on sector starts, after a run of text (which carries the walk over the start)
        and after a binary entry (the walk comes to the start on its own): split anywhere, the merge lists each
        entry once, as the single scan does (a part once listed an entry that lay past where its walk met the next
        part's, and the merge refused it)."""
        out_dir = self.parts_dir("zip-edges")

        def entry(name, data, deflated):
            body = data
            if deflated:
                packer = zlib.compressobj(9, zlib.DEFLATED, -15)
                body = packer.compress(data) + packer.flush()
            return (b"PK\x03\x04" + struct.pack("<HHHHHIIIHH", 20, 0, 8 if deflated else 0, 0, 0, zlib.crc32(data),
                                                   len(body), len(data), len(name), 0) + name + body)

        def filler(k, size):
            """An entry of `size` bytes: stored text, or deflated random bytes."""
            if k % 2 == 0:
                return entry(b"t.txt", b"x" * (size - 36) + b"\n", False)
            packed = entry(b"b.bin", random.Random(k).randbytes(size - 40), True)
            self.assertEqual(len(packed), size)
            return packed

        archive = b""
        for k in range(10):
            archive += entry(b"m%d.eml" % k, ("From: sender%d@example.org\nTo: team@example.net\nSubject: entry %d\n"
                                              "Message-ID: <%d@x>\n\nBody %d.\n" % (k, k, k, k)).encode(), True)
            archive += filler(k, (-len(archive) % SECTOR) + SECTOR)
        volume = os.path.join(out_dir, "volume.img")
        with open(volume, "wb") as f:
            f.write(bytes(40 * SECTOR))
            f.seek(3 * SECTOR)
            f.write(archive + b"PK\x01\x02 central directory")
        code, single, err = run("--deep", "--json", "-q", volume)
        self.assertEqual(code, 0, err)
        self.assertEqual(single.count(b'"path":'), 10)
        for parts in range(2, 13):
            files = self.write_parts(volume, parts, ("--deep",), self.parts_dir("zip-edges-%d" % parts))
            self.expect_merge_is_single(volume, ("--deep",), files)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class SlurmArray(unittest.TestCase):
    """The job-array script of docs/ on a one-node Slurm cluster on loopback started here (slurmctld, slurmd and
    munged with a private key and socket), or, where Slurm cannot start, run task by task as Slurm would run it."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="ostrevan-slurm-")
        self.script = os.path.join(REPO, "docs", "ostrevan-scan-parts.sbatch")
        self.image = os.path.join(self.folder, "volume.img")
        random_volume(self.image, 3, 2048, (5,))
        self.pids = []

    def tearDown(self):
        for pid_file in self.pids:
            try:
                with open(pid_file) as f:
                    os.kill(int(f.read().strip()), 15)
            except (OSError, ValueError):
                pass
        shutil.rmtree(self.folder, ignore_errors=True)

    def start_slurm(self):
        """A cluster of this host on loopback; its environment for the Slurm commands, or None with the reason."""
        tools = ["munged", "slurmctld", "slurmd", "sbatch", "sinfo", "squeue"]
        missing = [t for t in tools if not shutil.which(t) and not os.path.exists("/usr/sbin/" + t)]
        if missing:
            return None, "not installed: " + " ".join(missing)
        d = os.path.join(self.folder, "slurm")
        for sub in ("state", "spool", "log"):
            os.makedirs(os.path.join(d, sub))
        key = os.path.join(d, "munge.key")
        with open(key, "wb") as f:
            f.write(os.urandom(1024))
        os.chmod(key, 0o600)
        socket_path = os.path.join(d, "munge.sock")
        munged = shutil.which("munged") or "/usr/sbin/munged"
        self.pids.append(os.path.join(d, "munged.pid"))
        started = subprocess.run([munged, "--force", "--key-file", key, "--socket", socket_path, "--pid-file",
                                  self.pids[-1], "--log-file", os.path.join(d, "munged.log"), "--seed-file",
                                  os.path.join(d, "munge.seed")], capture_output=True, text=True)
        if started.returncode != 0:
            return None, "munged did not start: " + started.stderr.strip()
        host = socket.gethostname().split(".")[0]
        user = subprocess.run(["id", "-un"], capture_output=True, text=True).stdout.strip()
        conf = os.path.join(d, "slurm.conf")
        with open(conf, "w") as f:
            f.write("\n".join([
                "ClusterName=ostrevantest", "SlurmctldHost=%s(127.0.0.1)" % host,
                "SlurmctldPort=%d" % free_port(), "SlurmdPort=%d" % free_port(),
                "AuthType=auth/munge", "CredType=cred/munge", "AuthInfo=socket=%s" % socket_path,
                "SlurmUser=%s" % user, "SlurmdUser=%s" % user,
                "StateSaveLocation=%s/state" % d, "SlurmdSpoolDir=%s/spool" % d,
                "SlurmctldPidFile=%s/slurmctld.pid" % d, "SlurmdPidFile=%s/slurmd.pid" % d,
                "SlurmctldLogFile=%s/log/slurmctld.log" % d, "SlurmdLogFile=%s/log/slurmd.log" % d,
                "ProctrackType=proctrack/linuxproc", "TaskPlugin=task/none", "SchedulerType=sched/builtin",
                "SelectType=select/cons_tres", "SelectTypeParameters=CR_Core", "ReturnToService=2",
                "MpiDefault=none", "JobAcctGatherType=jobacct_gather/none",
                "AccountingStorageType=accounting_storage/none",
                "NodeName=%s NodeAddr=127.0.0.1 CPUs=2 RealMemory=1000 State=UNKNOWN" % host,
                "PartitionName=test Nodes=%s Default=YES MaxTime=INFINITE State=UP" % host, ""]))
        env = dict(os.environ, SLURM_CONF=conf)
        for daemon, pid in (("slurmctld", "slurmctld.pid"), ("slurmd", "slurmd.pid")):
            self.pids.append(os.path.join(d, pid))
            program = shutil.which(daemon) or "/usr/sbin/" + daemon
            started = subprocess.run([program, "-f", conf], env=env, capture_output=True, text=True)
            if started.returncode != 0:
                return None, "%s did not start: %s" % (daemon, started.stderr.strip())
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            state = subprocess.run(["sinfo", "-h", "-o", "%t"], env=env, capture_output=True, text=True).stdout
            if state.strip() == "idle":
                return env, None
            time.sleep(0.5)
        return None, "the node was not ready within a minute"

    def test_the_job_array_script_walks_every_part_for_the_merge(self):
        parts_dir = os.path.join(self.folder, "parts")
        env, why_not = self.start_slurm()
        if env:
            env = dict(env, OSTREVAN_SCAN=SCAN)
            job = subprocess.run(["sbatch", "--parsable", "--array=1-5", "--chdir", self.folder, "-o",
                                  os.path.join(self.folder, "task-%a.log"), self.script, self.image, parts_dir,
                                  "--deep"], env=env, capture_output=True, text=True, check=True).stdout.strip()
            deadline = time.monotonic() + 300
            while time.monotonic() < deadline:
                queued = subprocess.run(["squeue", "-h", "-j", job.split(";")[0]], env=env, capture_output=True,
                                        text=True).stdout
                if not queued.strip():
                    break
                time.sleep(0.5)
        else:
            sys.stderr.write("Slurm not started (%s): the script's tasks run as Slurm would run them\n" % why_not)
            for task in range(1, 6):
                env = dict(os.environ, OSTREVAN_SCAN=SCAN, SLURM_ARRAY_TASK_ID=str(task),
                           SLURM_ARRAY_TASK_COUNT="5", SLURM_ARRAY_JOB_ID="1")
                subprocess.run(["bash", self.script, self.image, parts_dir, "--deep"], env=env, check=True)
        files = [os.path.join(parts_dir, "part.%d" % k) for k in range(1, 6)]
        logs = ""
        for name in sorted(os.listdir(self.folder)):
            if name.startswith("task-"):
                with open(os.path.join(self.folder, name), errors="replace") as f:
                    logs += name + ": " + f.read()
        self.assertEqual(sorted(os.listdir(parts_dir)), sorted(os.path.basename(f) for f in files), logs)
        code, single, err = run("--json", "--deep", "-q", self.image)
        self.assertEqual(code, 0, err)
        code, merged, err = run("merge", "--json", "-q", *files)
        self.assertEqual(code, 0, err)
        self.assertTrue(merged == single)
        # A part walked again alone (the array's size given) replaces its file.
        env = dict(os.environ, OSTREVAN_SCAN=SCAN, SLURM_ARRAY_TASK_ID="3", SLURM_ARRAY_TASK_COUNT="1",
                   OSTREVAN_PARTS="5")
        subprocess.run(["bash", self.script, self.image, parts_dir, "--deep"], env=env, check=True)
        self.assertEqual(run("merge", "--json", "-q", *files)[1], single)


if __name__ == "__main__":
    SCAN = os.path.abspath(sys.argv[1])
    REPO = sys.argv[2]
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[3:])
