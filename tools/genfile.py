"""Writing or checking a generated source file, shared by the generators."""

import os
import sys


def write_or_check(out, text, check, generator):
    """Writes text to out, or with check fails when out differs from text."""
    if check:
        try:
            with open(out, encoding="utf-8") as f:
                current = f.read()
        except FileNotFoundError:
            current = None
        if current != text:
            sys.exit(f"{out} is out of date: run tools/{os.path.basename(generator)}")
        return
    with open(out, "w", encoding="utf-8") as f:
        f.write(text)
