#!/usr/bin/env python3
"""Counts the SASS instructions of every trial-factoring kernel of a cuda
build: per exponent-bit step (the smallest innermost loop with a step's
products; an unrolled copy counts as steps too) and per candidate outside the
steps (the rest of the loop over candidates around them, or of the whole
kernel where a thread tests one candidate), plus
the code of out-of-line slow paths the kernel calls. Static counts of the
code as laid out, NOPs left out; a benchmark figure, not a test.

The images are taken from the program's .nv_fatbin section
(check_device_images.py) and disassembled with nvdisasm, which the toolkit
here lacks: tools/fetch_nvdisasm.sh unpacks one from Debian's non-free
nvidia-cuda-toolkit package. That one (CUDA 11.8) reads machine code up to
sm_90 once the cubin's ELF header is given its older form.

usage: tools/sass_report.py [--nvdisasm PATH] [--archs sm_75,sm_89,sm_90] [PROGRAM]
"""
import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_device_images as images  # noqa: E402

TF_KERNEL = re.compile(r"^velkor_")
INSTRUCTION = re.compile(r"^\s*/\*([0-9a-f]{4,})\*/\s+(.*?)\s*;")
LABEL = re.compile(r"^(\.L_x_\d+|\$[\w$]+):")
FUNCTION = re.compile(r"^\.text\.(\S+):")
TARGET = re.compile(r"`\((\.L_x_\d+)\)")
STEP_PRODUCTS = 8
MULTIPLY = re.compile(r"\bIMAD(?!\.MOV)|\bIMUL|\bIMAD\.WIDE|\bIMAD\.HI")


def cubins(program, arch):
    """Every machine-code image of the architecture in the program."""
    section = images.device_section(program)
    if section is None:
        sys.exit("sass_report: %s holds no device code" % program)
    want = int(arch[3:])
    return [payload for kind, number, payload in images.fatbin_entries(section)
            if kind == images.KIND_ELF and number == want]


def older_header(cubin):
    """The cubin with the ELF header of CUDA 12 and before (ABI version 7,
    the architecture in the low byte of e_flags), which older disassemblers
    need; the code itself is the same."""
    data = bytearray(cubin)
    if data[8] < 8:
        return cubin
    sm = (struct.unpack_from("<I", data, 0x30)[0] >> 8) & 0xFF
    data[8] = 7
    struct.pack_into("<I", data, 0x30, (sm << 16) | 0x500 | sm)  # 64-bit addresses, unified textures
    return bytes(data)


def disassemble(nvdisasm, cubin, workdir):
    path = os.path.join(workdir, "image.cubin")
    for attempt in (cubin, older_header(cubin)):
        with open(path, "wb") as f:
            f.write(attempt)
        run = subprocess.run([nvdisasm, "-c", path], capture_output=True, text=True)
        if run.returncode == 0:
            return run.stdout
    sys.exit("sass_report: nvdisasm cannot read the image: " + run.stderr.strip())


def functions(listing):
    """{mangled kernel: (instructions, labels, first address of its slow paths)}."""
    result = {}
    name = None
    for line in listing.splitlines():
        match = FUNCTION.match(line)
        if match:
            name = match.group(1)
            result[name] = ([], {}, None)
            continue
        if name is None:
            continue
        code, labels, slow = result[name]
        match = LABEL.match(line)
        if match:
            labels[match.group(1)] = len(code)
            if match.group(1).startswith("$") and slow is None:
                result[name] = (code, labels, len(code))
            continue
        match = INSTRUCTION.match(line)
        if match:
            code.append(match.group(2))
    return result


def loops(code, labels):
    """(start, end) index ranges of the backward branches' loops."""
    found = []
    for i, text in enumerate(code):
        if "BRA" not in text:
            continue
        target = TARGET.search(text)
        if target and target.group(1) in labels and labels[target.group(1)] <= i:
            found.append((labels[target.group(1)], i))
    return found


def counted(code, start, end):
    return sum(1 for text in code[start:end + 1] if not text.startswith("NOP"))


def multiplies(code, loop):
    return sum(1 for text in code[loop[0]:loop[1] + 1] if MULTIPLY.search(text))


def kernel_counts(code, labels, slow):
    body_end = slow if slow is not None else len(code)
    own = [loop for loop in loops(code, labels) if loop[1] < body_end]
    innermost = [a for a in own if not any(b != a and a[0] <= b[0] and b[1] <= a[1] for b in own)]
    # The powering loop, and where the compiler unrolled it, its unrolled copy
    # next to the remainder loop: innermost loops with a step's products (a
    # squaring and a reduction take a dozen and more). One step is the smallest.
    steps = [loop for loop in innermost if multiplies(code, loop) >= STEP_PRODUCTS]
    if not steps:
        return None
    step_count = min(counted(code, *loop) for loop in steps)
    first, last = min(loop[0] for loop in steps), max(loop[1] for loop in steps)
    around = [loop for loop in own if loop not in steps and loop[0] <= first and last <= loop[1]]
    # The loop over candidates around the steps, or where a thread tests one
    # candidate the whole kernel (with the self-branch after EXIT).
    region = min(around, key=lambda loop: loop[1] - loop[0]) if around else (0, body_end - 1)
    setup = counted(code, *region) - sum(counted(code, *loop) for loop in steps)
    slow_count = counted(code, slow, len(code) - 1) if slow is not None else 0
    return step_count, setup, slow_count


def find_nvdisasm(given):
    for candidate in (given, os.environ.get("NVDISASM"), shutil.which("nvdisasm"),
                      os.path.expanduser("~/.cache/velkor-nvdisasm/usr/bin/nvdisasm")):
        if candidate and os.access(candidate, os.X_OK):
            return candidate
    sys.exit("sass_report: no nvdisasm found; tools/fetch_nvdisasm.sh unpacks one")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--nvdisasm")
    parser.add_argument("--archs", default="sm_75,sm_89,sm_90")
    parser.add_argument("program", nargs="?", default="build-cuda/velkor-64")
    args = parser.parse_args()
    nvdisasm = find_nvdisasm(args.nvdisasm)
    rows = []
    with tempfile.TemporaryDirectory() as workdir:
        for arch in args.archs.split(","):
            for cubin in cubins(args.program, arch):
                for mangled, (code, labels, slow) in functions(disassemble(nvdisasm, cubin, workdir)).items():
                    name = images.demangled_bases([mangled]).pop()
                    if not TF_KERNEL.match(name):
                        continue
                    counts = kernel_counts(code, labels, slow)
                    if counts:
                        rows.append((name, arch) + counts)
    if not rows:
        sys.exit("sass_report: no trial-factoring kernel found for " + args.archs)
    print("%-22s %-6s %6s %10s %10s" % ("kernel", "arch", "step", "candidate", "slow path"))
    for row in sorted(rows):
        print("%-22s %-6s %6d %10d %10d" % row)
    return 0


if __name__ == "__main__":
    sys.exit(main())
