#!/usr/bin/python3
"""Checks the resources of a built Windows executable byte for byte: the six
PNG icon images of the icon file in their order, icon group 32512, the
version block and the manifest, all in language 1033 with code page 0.

usage: check_pe_resources.py EXE --ico icon.ico --manifest mirvel.manifest
           --company C --copyright C --product P --version X.Y.Z
Prints one line per failed check and exits 1, or exits 0 when all hold.
"""

import argparse
import struct
import sys
import xml.etree.ElementTree as ET

import pefile

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
LANG_EN_US = 1033
ICON_GROUP_ID = 32512
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


class Checks:
    def __init__(self):
        self.failures = []

    def expect(self, condition, what):
        if not condition:
            self.failures.append(what)
        return condition

    def equal(self, actual, expected, what):
        return self.expect(actual == expected, f"{what}: {actual!r}, expected {expected!r}")


def ico_images(ico):
    """(width byte, height byte, png bytes) per directory entry, in file order."""
    _, kind, count = struct.unpack_from("<HHH", ico, 0)
    assert kind == 1, "not an icon file"
    images = []
    for index in range(count):
        width, height, _, _, _, _, size, offset = struct.unpack_from("<BBBBHHII", ico, 6 + 16 * index)
        images.append((width, height, ico[offset : offset + size]))
    return images


def png_layout(png):
    """(width, height, bit depth, colour type, interlace, chunk types) of a PNG."""
    if not png.startswith(PNG_SIGNATURE):
        return None
    chunks, pos = [], len(PNG_SIGNATURE)
    while pos + 8 <= len(png):
        length, kind = struct.unpack_from(">I4s", png, pos)
        chunks.append(kind.decode("latin-1"))
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = struct.unpack_from(">IIBBBBB", png, 16)
    return width, height, depth, colour, interlace, chunks, pos == len(png)


def group_directory(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    for image_id, (width, height, png) in enumerate(images, start=1):
        out += struct.pack("<BBBBHHIH", width, height, 0, 0, 1, 32, len(png), image_id)
    return out


# The standard version-information layout: every node is length, value
# length, type (1 text, 0 binary), a UTF-16 key with its terminator, padding
# to 4 bytes, the value, padding, then the children, each starting on 4 bytes.
def _pad4(data):
    return data + b"\0" * (-len(data) % 4)


def _node(key, value=b"", value_length=0, text=True, children=()):
    body = struct.pack("<HH", value_length, 1 if text else 0) + (key + "\0").encode("utf-16-le")
    body = _pad4(struct.pack("<H", 0) + body)[2:]
    body += value
    for child in children:
        body = _pad4(struct.pack("<H", 0) + body)[2:] + child
    return struct.pack("<H", len(body) + 2) + body


def _string(key, value):
    text = (value + "\0").encode("utf-16-le")
    return _node(key, text, len(text) // 2)


def version_block(version, strings):
    major, minor, patch = (int(part) for part in version.split("."))
    most, least = (major << 16) | minor, patch << 16
    fixed = struct.pack("<13I", 0xFEEF04BD, 0x00010000, most, least, most, least, 0x3F, 0, 0x00040004, 1, 0, 0, 0)
    table = _node("000004b0", children=[_string(key, value) for key, value in strings])
    string_info = _node("StringFileInfo", children=[table])
    translation = _node("Translation", struct.pack("<HH", 0x0000, 0x04B0), 4, text=False)
    var_info = _node("VarFileInfo", children=[translation])
    return _node("VS_VERSION_INFO", fixed, len(fixed), text=False, children=[string_info, var_info])


def first_difference(actual, expected):
    for index, (a, b) in enumerate(zip(actual, expected)):
        if a != b:
            return index
    return min(len(actual), len(expected))


def check_manifest(checks, data, committed):
    checks.equal(len(data), 334, "manifest size")
    checks.expect(data == committed, "manifest differs from resources/windows/mirvel.manifest")
    checks.expect(data.isascii() and data.startswith(b" <assembly"), "manifest is ASCII and starts with one blank")
    checks.expect(b"<?xml" not in data, "manifest has no XML declaration")
    for absent in (b"requestedExecutionLevel", b"dpiAware", b"supportedOS", b"trustInfo"):
        checks.expect(absent not in data, f"manifest holds no {absent.decode()}")
    ns = "{urn:schemas-microsoft-com:asm.v1}"
    root = ET.fromstring(data)
    checks.equal(root.tag, ns + "assembly", "manifest root")
    checks.equal(dict(root.attrib), {"manifestVersion": "1.0"}, "assembly attributes")
    identities = root.findall(f"./{ns}dependency/{ns}dependentAssembly/{ns}assemblyIdentity")
    checks.equal(len(list(root.iter())), 4, "manifest element count (one dependency only)")
    if checks.equal(len(identities), 1, "assembly identities"):
        checks.equal(
            list(identities[0].attrib.items()),
            [("type", "win32"), ("name", "Microsoft.Windows.Common-Controls"), ("version", "6.0.0.0"),
             ("processorArchitecture", "*"), ("publicKeyToken", "6595b64144ccf1df"), ("language", "*")],
            "common controls identity")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("exe")
    for option in ("ico", "manifest", "company", "copyright", "product", "version"):
        parser.add_argument("--" + option, required=True)
    args = parser.parse_args()

    pe = pefile.PE(args.exe, fast_load=True)
    pe.parse_data_directories([pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    checks = Checks()
    if not checks.expect(hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"), "no resource directory"):
        print("\n".join(checks.failures))
        return 1

    resources = {}  # type -> [(id, bytes)], in directory order
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        checks.expect(kind.id is not None, f"resource type named {kind.name}")
        for entry in kind.directory.entries:
            checks.expect(entry.id is not None, f"type {kind.id}: resource named {entry.name}")
            languages = entry.directory.entries
            checks.equal(len(languages), 1, f"type {kind.id} id {entry.id}: languages")
            leaf = languages[0]
            checks.equal(leaf.id, LANG_EN_US, f"type {kind.id} id {entry.id}: language")
            checks.equal(leaf.data.struct.CodePage, 0, f"type {kind.id} id {entry.id}: code page")
            data = pe.get_data(leaf.data.struct.OffsetToData, leaf.data.struct.Size)
            resources.setdefault(kind.id, []).append((entry.id, data))

    checks.equal(list(resources), [RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST], "resource types")

    images = ico_images(open(args.ico, "rb").read())
    checks.equal(len(images), 6, "images in the icon file")
    icons = resources.get(RT_ICON, [])
    checks.equal([icon_id for icon_id, _ in icons], list(range(1, len(images) + 1)), "icon image ids")
    for (icon_id, data), (width, height, png) in zip(icons, images):
        checks.expect(data == png, f"icon {icon_id}: not the icon file's image {icon_id} ({len(data)} bytes)")
        layout = png_layout(data)
        side = width or 256
        checks.equal(layout, (side, height or 256, 8, 6, 0, ["IHDR", "IDAT", "IEND"], True),
                     f"icon {icon_id}: PNG size, depth, colour type, interlace, chunks, end")
    checks.equal([(side or 256) for side, _, _ in images], [32, 16, 24, 48, 64, 256], "icon image order")

    groups = resources.get(RT_GROUP_ICON, [])
    if checks.equal([group_id for group_id, _ in groups], [ICON_GROUP_ID], "icon groups"):
        checks.equal(groups[0][1].hex(), group_directory(images).hex(), "icon group directory")

    strings = [("CompanyName", args.company), ("FileDescription", args.product), ("FileVersion", args.version),
               ("LegalCopyright", args.copyright), ("ProductName", args.product), ("ProductVersion", args.version)]
    versions = resources.get(RT_VERSION, [])
    if checks.equal([version_id for version_id, _ in versions], [1], "version blocks"):
        actual, expected = versions[0][1], version_block(args.version, strings)
        if actual != expected:
            at = first_difference(actual, expected)
            checks.expect(False, f"version block ({len(actual)} bytes, expected {len(expected)}) differs at byte {at}: "
                                 f"{actual[at:at + 16].hex()} != {expected[at:at + 16].hex()}")

    manifests = resources.get(RT_MANIFEST, [])
    if checks.equal([manifest_id for manifest_id, _ in manifests], [1], "manifests"):
        check_manifest(checks, manifests[0][1], open(args.manifest, "rb").read())

    for failure in checks.failures:
        print(failure)
    sizes = {kind: [len(data) for _, data in entries] for kind, entries in resources.items()}
    print(f"{'FAILED' if checks.failures else 'ok'}: resource sizes by type {sizes}")
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())
