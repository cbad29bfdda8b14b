#!/usr/bin/env python3
"""The mail decoder against Python's email package, through the mail-decode-dump tool:

  * the real test mail of Python's test suite (email/data/msg_*.txt; skipped, saying so, where it is not
    installed): the subject, and the text part Python's get_body chooses, must be what the decoder shows;
  * messages made here in every charset the reading view supports, with B and Q header words, base64,
    quoted-printable and 8bit bodies, HTML and RFC 2231 / RFC 2047 attachment names: each must read back as
    the text it was made from.

    mail_decoder_test.py "DUMP COMMAND"   (a command line: natively the tool, under Wine "wine-run tool.exe")
"""

import base64
import email
import email.policy
import email.quoprimime
import glob
import html
import json
import os
import quopri
import shlex
import subprocess
import sys
import tempfile
import urllib.parse

# (MIME name, Python codec, text)
CHARSETS = [
    ("utf-8", "utf-8", "Grüße aus Zürich, 東京 😀"),
    ("us-ascii", "ascii", "Plain ASCII text"),
    ("windows-1250", "cp1250", "Příliš žluťoučký kůň"),
    ("windows-1251", "cp1251", "Съешь же ещё этих булок"),
    ("windows-1252", "cp1252", "Café naïve façade €‚"),
    ("windows-1253", "cp1253", "Ελληνικά γράμματα"),
    ("windows-1254", "cp1254", "Türkçe ığüşöç İ"),
    ("windows-1255", "cp1255", "שלום עולם"),
    ("windows-1256", "cp1256", "مرحبا بالعالم"),
    ("windows-1257", "cp1257", "Lietuvių ąčęėįšųūž"),
    ("windows-1258", "cp1258", "Đ đ Ơ ơ Ư ư ₫"),
    ("iso-8859-1", "latin-1", "Grüße, señor"),
    ("iso-8859-2", "iso8859-2", "Łódź żółć"),
    ("iso-8859-3", "iso8859-3", "Ħ ħ ĉ ĝ ż"),
    ("iso-8859-4", "iso8859-4", "Ā ā Ē ē ĸ"),
    ("iso-8859-5", "iso8859-5", "Привет, мир"),
    ("iso-8859-6", "iso8859-6", "مرحبا"),
    ("iso-8859-7", "iso8859-7", "Καλημέρα"),
    ("iso-8859-8", "iso8859-8", "שלום"),
    ("iso-8859-9", "iso8859-9", "İstanbul ğ ş"),
    ("iso-8859-10", "iso8859-10", "Ŋ ŋ Ā ĸ"),
    ("iso-8859-11", "iso8859-11", "สวัสดี"),
    ("iso-8859-13", "iso8859-13", "Ą ą Ę ę „x”"),
    ("iso-8859-14", "iso8859-14", "Ŵ ŵ Ŷ ŷ Ḃ"),
    ("iso-8859-15", "iso8859-15", "€ Œ œ Ÿ Š"),
    ("iso-8859-16", "iso8859-16", "Ș ș Ț ț €"),
    ("koi8-r", "koi8-r", "Привет, мир"),
    ("koi8-u", "koi8-u", "Привіт, ґанок"),
    ("iso-2022-jp", "iso2022_jp", "日本語のテキスト"),
    ("shift_jis", "shift_jis", "日本語のテキスト"),
    ("euc-jp", "euc_jp", "日本語のテキスト"),
    ("gb2312", "gb2312", "中文测试"),
    ("gbk", "gbk", "中文測試"),
    # Characters GB18030 shares with GBK: a Windows without code page 54936 (Wine) reads it as GBK (936), where
    # the few code points GB18030 moved (its euro sign A2E3) and its four-byte forms differ.
    ("gb18030", "gb18030", "汉字 测试"),
    ("big5", "big5", "中文測試"),
    ("euc-kr", "euc_kr", "한국어 테스트"),
]

TEST_MAIL = sorted(glob.glob("/usr/lib/python3*/test/test_email/data/msg_*.txt"))


def norm(text):
    return " ".join(text.split())


def dump(command, folder, names):
    """What the decoder makes of each file: run in the folder with relative names, so a Windows build under Wine
    reads them as well."""
    out = subprocess.run(shlex.split(command) + names, cwd=folder, stdout=subprocess.PIPE, check=True).stdout
    records = [json.loads(line) for line in out.decode("utf-8").splitlines() if line.strip()]
    assert len(records) == len(names), "the tool printed %d records for %d files" % (len(records), len(names))
    return {r["file"]: r for r in records}


def b_word(charset, data):
    return "=?%s?B?%s?=" % (charset, base64.b64encode(data).decode())


def charset_messages():
    """(file name, bytes, expected subject, expected text, expected attachment names, charset, sample)."""
    for charset, codec, text in CHARSETS:
        data = text.encode(codec)
        q_subject = email.quoprimime.header_encode(data, charset)
        body64 = base64.encodebytes(data + b"\r\n" + data).decode().replace("\n", "\r\n")
        bodyqp = quopri.encodestring(("<p>" + html.escape(text) + "</p>").encode(codec)).decode()
        name2231 = urllib.parse.quote(data + b".txt", safe="")
        common = "From: %s <a@example.org>\r\nTo: b@example.org\r\nMIME-Version: 1.0\r\n" % b_word(charset, data)
        # The subject in two adjacent words split anywhere, even inside a character: they join before conversion.
        half = len(data) // 2
        split_subject = b_word(charset, data[:half]) + "\r\n " + b_word(charset, data[half:])
        yield ("%s-b64.eml" % charset,
               (common + "Subject: %s\r\nContent-Type: text/plain; charset=\"%s\"\r\n"
                "Content-Transfer-Encoding: base64\r\n\r\n%s" % (split_subject, charset, body64)).encode(),
               text, text + "\n" + text, [], charset, text)
        yield ("%s-qp.eml" % charset,
               (common + "Subject: %s\r\nContent-Type: text/html; charset=%s\r\n"
                "Content-Transfer-Encoding: quoted-printable\r\n\r\n%s" % (q_subject, charset, bodyqp)).encode(),
               text, text, [], charset, text)
        yield ("%s-8bit.eml" % charset,
               (common + "Subject: Re: %s\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                "--b\r\nContent-Type: text/plain; charset=%s\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
                % (q_subject, charset)).encode() + data +
               ("\r\n--b\r\nContent-Type: application/octet-stream; name=\"%s\"\r\n"
                "Content-Disposition: attachment; filename*=%s''%s\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                "AAEC\r\n--b--\r\n" % (b_word(charset, data + b".bin"), charset, name2231)).encode(),
               "Re: " + text, text, [text + ".txt"], charset, text)


def check_charsets(command, folder):
    messages = list(charset_messages())
    for name, data, *_ in messages:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    results = dump(command, folder, [m[0] for m in messages])
    failures = []
    for name, _, subject, text, attachments, charset, sample in messages:
        got = results[name]
        expected = {"subject": subject, "text": text, "from": "%s <a@example.org>" % sample,
                    "attachments": attachments, "problems": 0}
        actual = {"subject": got["subject"], "text": got["text"], "from": got["from"],
                  "attachments": [a["name"] for a in got["attachments"]], "problems": got["problems"]}
        if actual != expected:
            failures.append("%s: expected %r, got %r" % (name, expected, actual))
    return len(messages), failures


def python_view(data):
    """The subject and the chosen text part as Python's email package reads them; None where Python cannot."""
    msg = email.message_from_bytes(data, policy=email.policy.default)
    try:
        subject = str(msg["subject"]) if msg["subject"] is not None else ""
    except Exception:  # noqa: BLE001 - a header Python itself cannot parse: nothing to compare
        subject = None
    body = msg.get_body(preferencelist=("plain", "html"))
    text = kind = None
    if body is not None:
        kind = body.get_content_subtype()
        try:
            text = body.get_content()
        except Exception:  # noqa: BLE001 - an unknown charset and the like
            text = None
    return subject, kind, text


def check_test_mail(command, folder):
    if not TEST_MAIL:
        print("SKIPPED: Python's test mail (email/data/msg_*.txt, libpython3-testsuite) is not installed")
        return 0, []
    names = []
    for path in TEST_MAIL:
        name = os.path.basename(path)
        with open(path, "rb") as src, open(os.path.join(folder, name), "wb") as dst:
            dst.write(src.read())
        names.append(name)
    results = dump(command, folder, names)
    failures = []
    for path, name in zip(TEST_MAIL, names):
        with open(path, "rb") as f:
            subject, kind, text = python_view(f.read())
        got = results[name]
        if subject is not None and norm(got["subject"]) != norm(subject):
            failures.append("%s: subject %r, Python reads %r" % (name, got["subject"], subject))
        if kind == "plain" and text is not None and norm(text) not in norm(got["text"]):
            failures.append("%s: text %r does not hold Python's %r" % (name, got["text"][:200], text[:200]))
        if kind == "html" and not got["html"] and norm(text or ""):
            failures.append("%s: Python reads HTML, the decoder did not" % name)
    return len(names), failures


def main():
    command = sys.argv[1]
    with tempfile.TemporaryDirectory(prefix="ostrevan-decode-") as folder:
        counted, failures = check_charsets(command, folder)
        mail_count, mail_failures = check_test_mail(command, folder)
    failures += mail_failures
    for failure in failures:
        print("FAIL", failure)
    total = counted + mail_count
    print("%d passed, %d failed" % (total - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
