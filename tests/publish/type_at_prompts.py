#!/usr/bin/env python3
"""Runs a program on a terminal of its own and types each answer once its
prompt has appeared, as a person would. Prints everything the terminal
showed and exits with the program's status.

usage: type_at_prompts.py PROMPT ANSWER [PROMPT ANSWER ...] -- PROGRAM [ARG ...]
"""
import os
import pty
import sys
import time

split = sys.argv.index("--")
pairs = sys.argv[1:split]
command = sys.argv[split + 1:]
steps = list(zip(pairs[0::2], pairs[1::2]))

pid, terminal = pty.fork()
if pid == 0:
    os.execvp(command[0], command)

shown = b""
deadline = time.monotonic() + 60
while True:
    try:
        chunk = os.read(terminal, 4096)
    except OSError:  # the program ended and closed its side
        break
    if not chunk:
        break
    shown += chunk
    if steps and steps[0][0].encode() in shown[-4096:]:
        # Answered only once the prompt is there, so the program has turned echo off.
        os.write(terminal, steps[0][1].encode() + b"\n")
        shown += b"\n[typed]\n"
        steps.pop(0)
    if time.monotonic() > deadline:
        break
_, status = os.waitpid(pid, 0)
sys.stdout.write(shown.decode(errors="replace"))
sys.exit(os.waitstatus_to_exitcode(status))
