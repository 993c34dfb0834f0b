#!/usr/bin/python3
# Writes the mail fixtures with Python's own email and mailbox modules:
#   quoted-printable.eml  one message: an encoded-word subject, a quoted-printable body with soft
#                         line breaks, sent late in the evening west of UTC;
#   takeout-headers.mbox  three messages each under ~1.5 KB of Received/DKIM/ARC headers, as a
#                         mail takeout writes them: base64 plain beside HTML, HTML alone, and a
#                         body line starting "From " that the mbox writer quotes.
import email.policy, mailbox, os
from email.message import EmailMessage

here = os.path.dirname(os.path.abspath(__file__))
policy = email.policy.SMTP


def message(subject, date, sender="Ana <ana@example.org>"):
    m = EmailMessage(policy=policy)
    m["From"] = sender
    m["To"] = "me@example.org"
    m["Subject"] = subject
    m["Date"] = date
    return m


def takeout_headers(m, n):
    for hop in range(4):
        m["Received"] = (f"from mail-sor-f{41 + hop}.example.com (mail-sor-f{41 + hop}.example.com. "
                         f"[209.85.220.{41 + hop}]) by mx.example.com with SMTPS id "
                         f"a{n}b{hop}c0d1e2f3g4.{hop}.2021.03.05.23.30.00 for <me@example.org> "
                         f"(Google Transport Security); Fri, 05 Mar 2021 23:30:0{hop} -0800 (PST)")
    m["X-Gm-Message-State"] = "AOAM53" + "x" * 120
    m["ARC-Seal"] = "i=1; a=rsa-sha256; t=1614994200; cv=none; d=example.com; s=arc-20160816; b=" + \
        "Q" * 340
    m["DKIM-Signature"] = ("v=1; a=rsa-sha256; c=relaxed/relaxed; d=example.org; s=20161025; "
                           "h=mime-version:from:date:message-id:subject:to; bh=" + "k" * 44 +
                           "; b=" + "Z" * 340)
    m["X-Gmail-Labels"] = "Archived,Sent,Opened,Category Personal"
    m["X-GM-THRID"] = str(1693000000000000000 + n)


eml = message("Caf\u00e9 at dawn \u2014 the first entry", "Fri, 05 Mar 2021 23:30:00 -0800")
eml.set_content(
    "It\u2019s late and I can\u2019t sleep, so I am writing this down before the thought "
    "is gone: a line long enough that the encoder must break it softly, twice over, "
    "without the reader ever seeing where.\n\nSecond paragraph, \u00e9t\u00e9 \u2013 summer.\n",
    charset="utf-8", cte="quoted-printable")
with open(os.path.join(here, "quoted-printable.eml"), "wb") as f:
    f.write(eml.as_bytes(policy=policy))

path = os.path.join(here, "takeout-headers.mbox")
if os.path.exists(path):
    os.remove(path)
box = mailbox.mbox(path, create=True)

one = message("Re: Sunday plans", "Sun, 07 Mar 2021 09:15:00 +0100")
one.set_content("We walked to the lake.\n\nOn Sat, Mar 6, 2021 at 8:00 PM Ben wrote:\n> Lake?\n",
                charset="utf-8", cte="base64")
one.add_alternative("<p>We walked to the <b>lake</b>.</p>", subtype="html")
takeout_headers(one, 1)

two = message("=?utf-8?b?w4lsw6lnaWU=?= for a Monday", "Mon, 08 Mar 2021 22:10:00 -0500")
two.set_content("<html><head><style>p{color:red}</style></head><body><p>Rain all day.</p>"
                "<p>Tea &amp; a book &#8212; enough.</p></body></html>", subtype="html",
                charset="utf-8", cte="quoted-printable")
takeout_headers(two, 2)

three = message("Tuesday", "Tue, 09 Mar 2021 07:00:00 +0000")
three.set_content("Short one.\n\nFrom here on I will write every morning.\n", charset="utf-8",
                  cte="7bit")
takeout_headers(three, 3)

for m in (one, two, three):
    box.add(m.as_bytes(policy=policy))  # folded as a mail program sends them
box.flush()
box.close()
