# String methods: split and join, strip, replace, find, startswith, upper and
# lower, partition, character tests, and slicing, over generated text.
import sys

N = int(sys.argv[1]) if len(sys.argv) > 1 else 30000

TEXT = ("  The quick brown Fox jumps over the lazy dog; the DOG sleeps, the fox runs.  \n"
        "Sphinx of black quartz, judge my vow! 12345 apples and 678 pears.\t\n")


def process(text):
    words = 0
    caps = 0
    digits = 0
    found = 0
    for line in text.split("\n"):
        line = line.strip()
        if not line:
            continue
        lowered = line.lower()
        found += lowered.count("the") + lowered.find("fox") + line.upper().find("DOG")
        if lowered.startswith("sphinx") or lowered.endswith("runs."):
            found += 1
        head, sep, tail = line.partition(",")
        found += len(head) - len(tail) + len(sep)
        for w in line.replace(";", " ").replace(",", " ").split():
            words += 1
            if w[0].isupper():
                caps += 1
            if w.isdigit():
                digits += int(w)
        found += len(" ".join(reversed(line.split()))) + len(line.replace("the", "THE"))
    return words, caps, digits, found


def run(n):
    totals = [0, 0, 0, 0]
    for i in range(n):
        r = process(TEXT)
        for k in range(4):
            totals[k] += r[k]
    joined = "-".join(w[0].upper() + w[1:].lower() for w in TEXT.split()[:6])
    return totals, joined


print("str_methods", N, run(N))
