#!/usr/bin/env python3
"""Checks that programs of the cuda build embed every kernel for every listed
architecture: reads each program's .nv_fatbin section (the containers nvcc
links in, one per kernel unit), lists machine-code (sm_N) and PTX
(compute_N) images, and finds the kernels in each, from the cubin's symbol
table or the PTX's .entry lines (zstd-compressed PTX is unpacked with the
zstd tool). Names what is missing and exits 1; otherwise prints a summary.

usage: tools/check_device_images.py --archs "75 80-real ... 120" PROGRAM...
The architectures are CMake's CUDA_ARCHITECTURES: N is sm_N and compute_N,
N-real sm_N, N-virtual compute_N.
"""
import argparse
import re
import struct
import subprocess
import sys

# Every kernel of the program: the GPU sieve's three and the trial-factoring ones.
KERNELS = [
    "CalcModularInverses", "CalcBitToClear", "SegSieve",
    "velkor_71", "velkor_75", "velkor_95",
    "velkor_barrett76", "velkor_barrett77", "velkor_barrett79",
    "velkor_barrett87", "velkor_barrett88", "velkor_barrett92",
    "velkor_75_gs", "velkor_95_gs",
    "velkor_barrett76_gs", "velkor_barrett77_gs", "velkor_barrett79_gs",
    "velkor_barrett87_gs", "velkor_barrett88_gs", "velkor_barrett92_gs",
]

FATBIN_MAGIC = 0xBA55ED50
KIND_PTX, KIND_ELF = 1, 2
ZSTD_MAGIC = b"\x28\xb5\x2f\xfd"


def expected_images(archs):
    images = set()
    for item in archs.replace(";", " ").split():
        number, _, form = item.partition("-")
        if form in ("", "real"):
            images.add("sm_" + number)
        if form in ("", "virtual"):
            images.add("compute_" + number)
        if form not in ("", "real", "virtual"):
            sys.exit("check_device_images: bad architecture " + item)
    return images


def elf_sections(data):
    """(name, type, offset, size, link) of each section of a 64-bit ELF."""
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)
    raw = [struct.unpack_from("<IIQQQQII", data, shoff + i * shentsize) for i in range(shnum)]
    strtab_offset = raw[shstrndx][4]

    def name_at(offset):
        end = data.index(b"\0", offset)
        return data[offset:end].decode()

    return [(name_at(strtab_offset + s[0]), s[1], s[4], s[5], s[6]) for s in raw]


def cubin_functions(cubin):
    """Mangled names of the global functions of a cubin."""
    sections = elf_sections(cubin)
    names = set()
    for _, kind, offset, size, link in sections:
        if kind != 2:  # SHT_SYMTAB
            continue
        strtab = sections[link][2]
        for pos in range(offset, offset + size, 24):
            st_name, st_info = struct.unpack_from("<IB", cubin, pos)
            if st_info & 0xF == 2 and st_info >> 4 == 1:  # STT_FUNC, STB_GLOBAL
                end = cubin.index(b"\0", strtab + st_name)
                names.add(cubin[strtab + st_name:end].decode())
    return names


def ptx_entries(payload):
    if payload.startswith(ZSTD_MAGIC):
        payload = subprocess.run(["zstd", "-d", "-c", "-q"], input=payload, capture_output=True,
                                 check=True).stdout
    text = payload.decode(errors="replace")
    return set(re.findall(r"\.entry\s+([A-Za-z_$][\w$]*)", text))


def demangled_bases(names):
    """Function names without their parameter lists."""
    names = sorted(names)
    if not names:
        return set()
    out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True,
                         check=True).stdout
    return {line.split("(")[0].strip() for line in out.splitlines()}


def fatbin_entries(section):
    """(kind, architecture number, payload) of every image in the containers
    of a section."""
    pos = 0
    while pos + 16 <= len(section):
        magic, _, header_size, body_size = struct.unpack_from("<IHHQ", section, pos)
        if magic != FATBIN_MAGIC:
            pos += 8  # containers are 8-byte aligned
            continue
        entry, end = pos + header_size, pos + header_size + body_size
        while entry < end:
            kind, _, entry_header, payload_size = struct.unpack_from("<HHIQ", section, entry)
            compressed_size, = struct.unpack_from("<I", section, entry + 16)
            arch, = struct.unpack_from("<I", section, entry + 28)
            stored = compressed_size or payload_size  # the payload is padded after a compressed one
            yield kind, arch, bytes(section[entry + entry_header:entry + entry_header + stored])
            entry += entry_header + payload_size
        pos = end


def fatbin_images(section):
    """{image name: set of kernel names} over the containers of a section."""
    images = {}
    for kind, arch, payload in fatbin_entries(section):
        if kind == KIND_ELF:
            name, functions = "sm_%d" % arch, cubin_functions(payload)
        elif kind == KIND_PTX:
            name, functions = "compute_%d" % arch, ptx_entries(payload)
        else:
            name, functions = "kind_%d_%d" % (kind, arch), set()
        images.setdefault(name, set()).update(demangled_bases(functions))
    return images


def device_section(path):
    data = open(path, "rb").read()
    if data[:4] != b"\x7fELF":
        return None
    for name, _, offset, size, _ in elf_sections(data):
        if name == ".nv_fatbin":
            return data[offset:offset + size]
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--archs", required=True)
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()
    expected = expected_images(args.archs)
    failures = []
    for program in args.programs:
        section = device_section(program)
        if section is None:
            failures.append("%s: no device code (.nv_fatbin section)" % program)
            continue
        images = fatbin_images(section)
        for image in sorted(expected):
            missing = [k for k in KERNELS if k not in images.get(image, set())]
            if image not in images:
                failures.append("%s: no %s image" % (program, image))
            elif missing:
                failures.append("%s: %s lacks %s" % (program, image, ", ".join(missing)))
    for line in failures:
        print("FAIL " + line)
    if failures:
        return 1
    print("device image check passed: %d programs, %d kernels in each of %s"
          % (len(args.programs), len(KERNELS), " ".join(sorted(expected))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
