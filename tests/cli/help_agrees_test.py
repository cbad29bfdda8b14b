#!/usr/bin/env python3
"""ostrevan-scan --help, the README and the man page say the same thing: the README's usage block is the --help
text itself, and the man page that tools/make-manpage makes from --help has every option with its whole text.

    help_agrees_test.py PATH/TO/ostrevan-scan REPO_ROOT   (the program may be a command line)
"""

import os
import re
import shlex
import subprocess
import sys
import tempfile
import unittest

SCAN = []
REPO = None


def help_text():
    result = subprocess.run(SCAN + ["--help"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True)
    return result.stdout.decode("utf-8").replace("\r\n", "\n")


class HelpAgrees(unittest.TestCase):
    def test_readme_shows_the_help_text_word_for_word(self):
        with open(os.path.join(REPO, "README.md"), encoding="utf-8") as f:
            readme = f.read()
        blocks = re.findall(r"```\n(Usage: ostrevan-scan .*?)```", readme, re.S)
        self.assertEqual(len(blocks), 1, "the README should hold one block starting 'Usage: ostrevan-scan'")
        self.assertEqual(blocks[0], help_text())

    def test_man_page_made_from_help_has_every_option_and_its_text(self):
        if os.name == "nt" or len(SCAN) > 1:
            self.skipTest("the man page is made by the native build")
        with tempfile.TemporaryDirectory() as folder:
            page = os.path.join(folder, "ostrevan-scan.1")
            subprocess.run([sys.executable, os.path.join(REPO, "tools", "make-manpage"), SCAN[0], page], check=True)
            with open(page, encoding="utf-8") as f:
                roff = f.read()
        plain = " ".join(roff.replace("\\-", "-").replace("\\e", "\\").replace("\\&", "").split())
        for match in re.finditer(r"^  (\S.*?)\s{2,}(\S.*(?:\n {6,}\S.*)*)", help_text(), re.M):
            term, text = match.group(1), " ".join(match.group(2).split())
            self.assertIn(".B " + term, plain)
            self.assertIn(text, plain)


if __name__ == "__main__":
    SCAN = shlex.split(sys.argv.pop(1))
    REPO = sys.argv.pop(1)
    unittest.main(verbosity=2)
