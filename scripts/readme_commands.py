#!/usr/bin/env python3
"""Runs every command that README.md shows, so that README and the tool cannot drift.

    python3 scripts/readme_commands.py [--fake-ppdev LIB] [README]
    python3 scripts/readme_commands.py --examples-only --program-dir DIR [--fake-ppdev LIB]

The second form (ctest's) runs only the console blocks, with the mpman in DIR, installing
and building nothing.

Each relative link of README must lead to a file that is there. Blocks fenced as ```sh run
in the source tree, one bash script a block (set -euo pipefail), and must succeed. Blocks fenced as ```console run in a scratch folder: each "$ " line is a
command, the lines after it what it prints (stdout and stderr together); the run must print
the same, with the figures of time and rate that vary from run to run set aside, and succeed.
The blocks run in README's order, each after the one before it, in one environment: HOME is a
folder of the run's own (so that README's `cmake --install ... --prefix ~/.local` installs
there, and its settings file lands there), with ~/.local/bin first in PATH, so that the
`mpman` of the examples is the one README installed.

What is not run, and what stands in for it:
- `bash scripts/test.sh`: CI's own command, of which this is a part;
- lines that begin with sudo change the machine (a kernel module, a group, a package): they
  are named and passed; for `sudo apt install ./X.deb` the package is checked instead: it
  exists and holds the program, its manual page and its bash completion;
- the scratch folder starts with song1.mp3 (3,000,000 bytes) and notes.txt (12 bytes), as
  the quick start says;
- a console block after the comment <!-- readme-commands: fake-port --> runs on one parallel
  port, parport0 at 0x378, with the player simulator behind it (tests/fake_ppdev loaded with
  LD_PRELOAD, the default build's unless --fake-ppdev names it), the player being the scratch
  folder's player.img.
"""

import argparse
import glob
import os
import random
import re
import subprocess
import sys
import tempfile

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NOT_RUN = {"bash scripts/test.sh": "CI's own command, of which this run is a part"}
FAKE_PORT_MARK = "<!-- readme-commands: fake-port -->"


def blocks(text):
    """(kind, lines, fake_port) of each fenced block of kind sh or console, in order."""
    found = []
    lines = text.split("\n")
    i = 0
    previous = ""
    while i < len(lines):
        fence = re.fullmatch(r"```(\w*)", lines[i])
        if not fence:
            if lines[i].strip():
                previous = lines[i].strip()
            i += 1
            continue
        kind = fence.group(1)
        end = i + 1
        while end < len(lines) and lines[end] != "```":
            end += 1
        if kind in ("sh", "console"):
            found.append((kind, lines[i + 1:end], previous == FAKE_PORT_MARK, i + 1))
        previous = ""
        i = end + 1
    return found


def steady(text):
    """The output with the figures that vary between runs set aside."""
    text = re.sub(r"in \d+:\d\d \([\d.]+ [kMG]?B/s\)", "in T (R)", text)
    return re.sub(r"in \d+:\d\d\b", "in T", text)


def check_package(pattern, failures):
    debs = sorted(glob.glob(os.path.join(SOURCE, pattern)))
    if not debs:
        failures.append(f"no package {pattern}")
        return
    listing = subprocess.run(["dpkg-deb", "-c", debs[-1]], capture_output=True, text=True)
    for wanted in ("./usr/bin/mpman", "./usr/share/man/man1/mpman.1",
                   "./usr/share/bash-completion/completions/mpman"):
        if not re.search(re.escape(wanted) + r"(\s|$)", listing.stdout):
            failures.append(f"{debs[-1]} lacks {wanted}:\n{listing.stdout}{listing.stderr}")
    depends = subprocess.run(["dpkg-deb", "-f", debs[-1], "Depends"], capture_output=True,
                             text=True).stdout
    if "libieee1284" not in depends:
        failures.append(f"{debs[-1]} does not depend on libieee1284: '{depends.strip()}'")
    print(f"  checked {os.path.relpath(debs[-1], SOURCE)}: the program, the manual page and "
          f"the completion; depends on {depends.strip()}")


def run_sh(lines, line_number, env, failures):
    script = ["set -euo pipefail"]
    for line in lines:
        command = line.split("#")[0].strip()
        if command in NOT_RUN:
            print(f"  not run: {command} ({NOT_RUN[command]})")
            continue
        if command.startswith("sudo "):
            print(f"  not run: {command} (changes the machine)")
            deb = re.fullmatch(r"sudo apt install (\./\S+\.deb)", command)
            if deb:
                script.append(f"# checked below: {deb.group(1)}")
                script.append(f"echo '::package {deb.group(1)}'")
            continue
        script.append(line)
        print(f"  $ {line}")
    result = subprocess.run(["bash", "-c", "\n".join(script)], cwd=SOURCE, env=env,
                            capture_output=True, text=True)
    for package in re.findall(r"^::package (\S+)$", result.stdout, re.M):
        check_package(package, failures)
    if result.returncode != 0:
        failures.append(f"README line {line_number}: the block exited {result.returncode}:\n"
                        f"{result.stdout[-3000:]}{result.stderr[-3000:]}")


def run_console(lines, line_number, env, scratch, failures):
    commands = []
    for offset, line in enumerate(lines):
        if line.startswith("$ "):
            commands.append((line_number + 1 + offset, line[2:], []))
        elif commands:
            commands[-1][2].append(line)
        else:
            failures.append(f"README line {line_number + 1 + offset}: output before a command")
    for number, command, expected in commands:
        print(f"  $ {command}")
        result = subprocess.run(["bash", "-c", command], cwd=scratch, env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        want = steady("\n".join(expected) + ("\n" if expected else ""))
        got = steady(result.stdout)
        if result.returncode != 0 or got != want:
            failures.append(f"README line {number}: {command}\n  exit {result.returncode}\n"
                            f"  README shows:\n{want}  it prints:\n{got}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("readme", nargs="?", default=os.path.join(SOURCE, "README.md"))
    parser.add_argument("--examples-only", action="store_true",
                        help="run the console blocks alone, with the mpman of --program-dir")
    parser.add_argument("--program-dir", help="the folder of the mpman to run")
    parser.add_argument("--fake-ppdev",
                        default=os.path.join(SOURCE, "build/default/tests/fake_ppdev/"
                                             "libfake_ppdev.so"))
    options = parser.parse_args()
    if options.examples_only and not options.program_dir:
        parser.error("--examples-only needs --program-dir")
    with open(options.readme, encoding="utf-8") as file:
        found = blocks(file.read())

    failures = []
    # Its links and pictures in the source tree lead to files that are there.
    with open(options.readme, encoding="utf-8") as file:
        for target in re.findall(r"\]\(([^)#\s]+)\)", file.read()):
            if "://" not in target and not os.path.exists(
                    os.path.join(os.path.dirname(os.path.abspath(options.readme)), target)):
                failures.append(f"README links to {target}, which is not there")
    with tempfile.TemporaryDirectory(prefix="readme-commands.") as root:
        home = os.path.join(root, "home")
        scratch = os.path.join(root, "work")
        os.makedirs(home)
        os.makedirs(scratch)
        song = random.Random(1).randbytes(3000000)
        with open(os.path.join(scratch, "song1.mp3"), "wb") as file:
            file.write(song)
        with open(os.path.join(scratch, "notes.txt"), "w") as file:
            file.write("hello there\n")
        env = {key: value for key, value in os.environ.items()
               if not key.startswith(("XDG_", "MPMAN_", "LD_PRELOAD", "NO_COLOR"))}
        env["HOME"] = home
        env["TMPDIR"] = root  # the demo's folder goes with the run
        env["PATH"] = os.path.join(home, ".local/bin") + os.pathsep + env.get("PATH", "")
        if options.program_dir:
            env["PATH"] = os.path.abspath(options.program_dir) + os.pathsep + env["PATH"]

        for kind, lines, fake_port, line_number in found:
            print(f"README line {line_number}: a {kind} block")
            if kind == "sh":
                if options.examples_only:
                    print("  not run: --examples-only")
                else:
                    run_sh(lines, line_number, env, failures)
                continue
            block_env = dict(env)
            if fake_port:
                # A sanitized mpman wants its runtime ahead: LIB may be a list (a:b).
                missing = [lib for lib in options.fake_ppdev.split(":") if not os.path.exists(lib)]
                if missing:
                    failures.append(f"no {missing[0]}: build the default preset first")
                    continue
                block_env["LD_PRELOAD"] = ":".join(
                    os.path.abspath(lib) for lib in options.fake_ppdev.split(":"))
                block_env["FAKE_PPDEV_PLAYER"] = "player.img"
            run_console(lines, line_number, block_env, scratch, failures)

        copied = os.path.join(scratch, "song1.mp3")
        if os.path.exists(copied) and open(copied, "rb").read() != song:
            failures.append("song1.mp3 came back from the player with other bytes")

    for failure in failures:
        print("FAILED: " + failure, file=sys.stderr)
    print(f"{len(found)} blocks of README run, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
