#!/usr/bin/env python3
"""Seed corpora for the fuzz targets, from the program's own files.

make_seeds.py ROOT SEEDS: writes SEEDS/<target>/ for every target:
  png              the artwork the settings application ships
  zlib             the artwork's image streams, after the size they inflate to
  dialog_template  every dialog of the settings application's resource script
                   (compiled with windres)
  update           version files as the maker's server writes them
  settings_values  the texts and element names of the shipped settings files
  pipe_records     written by fuzz_seeds, with the real encoders (run-fuzz)
  section_records  counters, a context's fields and two samples
  keystroke_text   the keystroke strings of the shipped settings files
"""
import glob
import os
import re
import struct
import subprocess
import sys
import tempfile
import zlib


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def png_chunks(data):
    at = 8
    while at + 12 <= len(data):
        length, kind = struct.unpack_from(">I4s", data, at)
        yield kind, data[at + 8:at + 8 + length]
        at += 12 + length


CHANNELS = {0: 1, 2: 3, 4: 2, 6: 4}


def artwork(root, seeds):
    pictures = sorted(glob.glob(os.path.join(root, "settings_app/resources/images/*.png")), key=os.path.getsize)
    for rank, path in enumerate(pictures):
        data = open(path, "rb").read()
        # The smallest pictures cover every form the artwork uses; a large
        # one takes a tenth of a second a run under the sanitizers.
        if rank < 24:
            write(os.path.join(seeds, "png"), os.path.basename(path), data)
        width = height = channels = 0
        stream = b""
        for kind, body in png_chunks(data):
            if kind == b"IHDR":
                width, height = struct.unpack_from(">II", body)
                channels = CHANNELS.get(body[9], 0)
            elif kind == b"IDAT":
                stream += body
        inflated = (width * channels + 1) * height
        # The small pictures only: the target's size field holds 24 bits, and
        # a seed that takes long to inflate slows every run.
        if channels and inflated < 64 * 1024:
            write(os.path.join(seeds, "zlib"), os.path.basename(path), inflated.to_bytes(3, "big") + stream)
    # Small pictures of the forms the artwork does not use (grey, RGB, grey
    # with alpha), a row of each filter type.
    for color, channels in CHANNELS.items():
        width, height = 5, 5
        rows = b"".join(bytes([y]) + bytes((x * 37 + y * 11 + c) & 0xFF for x in range(width) for c in range(channels))
                        for y in range(height))
        body = struct.pack(">II", width, height) + bytes([8, color, 0, 0, 0])

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

        picture = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", body) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")
        write(os.path.join(seeds, "png"), "form-%d.png" % color, picture)
    # Streams of each block type, of text.
    text = b"pen tablet, pressure and tilt " * 20
    for level in (0, 1, 9):
        packed = zlib.compress(text, level)
        write(os.path.join(seeds, "zlib"), "text-%d" % level, len(text).to_bytes(3, "big") + packed)


def dialogs(root, seeds):
    rc = os.path.join(root, "settings_app/resources")
    with tempfile.TemporaryDirectory() as scratch:
        res = os.path.join(scratch, "veltrane.res")
        subprocess.run(["x86_64-w64-mingw32-windres", "-I", rc, "-J", "rc", "-O", "res",
                        os.path.join(rc, "veltrane.rc"), res], check=True, cwd=rc)
        data = open(res, "rb").read()

    def name_or_ordinal(at):
        if struct.unpack_from("<H", data, at)[0] == 0xFFFF:
            return struct.unpack_from("<H", data, at + 2)[0], at + 4
        end = at
        while struct.unpack_from("<H", data, end)[0] != 0:
            end += 2
        return data[at:end].decode("utf-16-le"), end + 2

    at = 0
    while at + 8 <= len(data):
        size, header = struct.unpack_from("<II", data, at)
        kind, after = name_or_ordinal(at + 8)
        name, _ = name_or_ordinal(after)
        if kind == 5:  # RT_DIALOG
            write(os.path.join(seeds, "dialog_template"), "dialog-%s" % name,
                  data[at + header:at + header + size])
        at = (at + header + size + 3) & ~3


def version_files(seeds):
    sha = "0123456789abcdef" * 4
    files = {
        "full": "mac.LastDriverVersion=3000\nwindows.LastDriverVersion=1011\r\n"
                "windows.LastDriverUrl=https://dl.example.com/CorvexTabletDriver_Win1.0.1.1.exe\r\n"
                "windows.LastDriverSha256=%s\r\n"
                "windows.LastDriverDescriptor=1. Pressure is smoother\n2. \u65b0\u7684\u8bed\u8a00\n@endwindows\n" % sha,
        "local": "windows.LastDriverVersion=1011\nwindows.LastDriverUrl=http://127.0.0.1:8123/files/a.exe\n"
                 "windows.LastDriverSha256=%s\n" % sha,
        "ipv6": "windows.LastDriverVersion=1011\nwindows.LastDriverUrl=http://[::1]/a.exe?x=1#y\n",
        "same": "windows.LastDriverVersion=1010\n",
        "cut": "windows.LastDriverVersion=1011",
    }
    for name, text in files.items():
        write(os.path.join(seeds, "update"), name, text.encode("utf-8"))


def settings_texts(root, seeds):
    texts = set()
    for path in glob.glob(os.path.join(root, "res/*.xml")):
        document = open(path, encoding="utf-8").read()
        texts.update(re.findall(r"<([A-Za-z_][\w.-]*)", document))
        texts.update(t.strip() for t in re.findall(r">([^<>]+)<", document) if t.strip())
    texts.update(["-2147483649", " +42", "1.5e3", ".25", "-0.000001", "1e40", "\ud83d\udd8c\u00e9"])
    for i, text in enumerate(sorted(texts)[:300]):
        write(os.path.join(seeds, "settings_values"), "text-%03d" % i, text.encode("utf-16-le", "surrogatepass"))


def section_records(seeds):
    def packet(status, x, y, pressure):
        return struct.pack("<IIIIiii", status, x, y, pressure, 450, 600, 0)

    def fields(data, mode):
        # lcOptions..lcPktRate, lcPktData, lcPktMode, lcMoveMask, buttons,
        # input and output origins and extents, sensitivities, system mapping.
        values = [0] * 6 + [data, mode, data, 0xFFFFFFFF, 0xFFFFFFFF]
        body = struct.pack("<6I3I2I", *values)
        body += struct.pack("<12i", 0, 0, 0, 50000, 30000, 1023, 0, 0, 0, 1920, -1080, 1023)
        body += struct.pack("<3I", 0x10000, 0x10000, 0x10000)
        body += struct.pack("<i4i2I", 1, 0, 0, 1920, 1080, 0x10000, 0x10000)
        assert len(body) == 132
        return body

    cases = {
        "all-fields": (100, 90, 91, 99, fields(0x1FFF, 0)),
        "relative": (7, 5, 5, 6, fields(0x1FFF, 0x0180)),
        "wrapped": (3, 0xFFFFFFF0, 0xFFFFFFF1, 2, fields(0x0090, 0)),
    }
    for name, (counter, position, first, last, context) in cases.items():
        data = struct.pack("<4I", counter, position, first, last) + context
        data += struct.pack("<II", 3, counter) + packet(0xA1, 25000, 15000, 4000) + packet(0xA0, 24990, 15010, 3900)
        data += struct.pack("<II", 50000, 30000) + bytes([1]) + struct.pack("<II", 1000, 990) + bytes([1, 1])
        write(os.path.join(seeds, "section_records"), name, data)


def keystroke_texts(root, seeds):
    strokes = set()
    for path in glob.glob(os.path.join(root, "res/*.xml")):
        document = open(path, encoding="utf-8").read()
        strokes.update(re.findall(r"<KeyStroke>([^<]*)</KeyStroke>", document))
    strokes.update(["{CTRL}{SHIFT}z", "{TAB}q{F5}", "{NUM HOME}Num_+", "{F1}&*&{F2}", "{CTRL", "{ctrl}z", " & "])
    for i, stroke in enumerate(sorted(strokes)[:100]):
        write(os.path.join(seeds, "keystroke_text"), "stroke-%03d" % i, stroke.encode("utf-16-le"))


def main():
    root, seeds = sys.argv[1], sys.argv[2]
    keystroke_texts(root, seeds)
    artwork(root, seeds)
    dialogs(root, seeds)
    version_files(seeds)
    settings_texts(root, seeds)
    section_records(seeds)


if __name__ == "__main__":
    main()
