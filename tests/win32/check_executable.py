#!/usr/bin/python3
"""MIRVEL.exe as Windows loads it: a 64-bit GUI-subsystem program whose
imports are all Windows system DLLs (no mingw runtime DLL to ship),
WebView2Loader.dll loaded at run time, not imported, and a main thread that
reserves 1 MiB of stack.

usage: check_executable.py MIRVEL.exe"""

import re
import sys
import unittest

import pefile

EXE = sys.argv.pop(1) if len(sys.argv) > 1 else None
SYSTEM_DLLS = {"advapi32.dll", "bcrypt.dll", "gdi32.dll", "kernel32.dll", "msvcrt.dll", "ole32.dll",
               "shell32.dll", "shlwapi.dll", "user32.dll"}
API_SET = re.compile(r"^api-ms-win-[a-z0-9-]+\.dll$")


class Executable(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pe = pefile.PE(EXE, fast_load=True)
        cls.pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"]])

    def test_pe32_plus_for_x64_in_the_gui_subsystem(self):
        self.assertEqual(self.pe.OPTIONAL_HEADER.Magic, 0x20B)
        self.assertEqual(self.pe.FILE_HEADER.Machine, pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"])
        self.assertEqual(self.pe.OPTIONAL_HEADER.Subsystem, pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"])

    def test_main_thread_reserves_one_mebibyte_of_stack(self):
        # The context thread's 8 MiB is eight times this reservation.
        self.assertEqual(self.pe.OPTIONAL_HEADER.SizeOfStackReserve, 1024 * 1024)

    def test_imports_only_windows_system_dlls(self):
        imported = sorted(entry.dll.decode().lower() for entry in self.pe.DIRECTORY_ENTRY_IMPORT)
        others = [name for name in imported if name not in SYSTEM_DLLS and not API_SET.match(name)]
        self.assertEqual(others, [], "imports: %s" % imported)
        self.assertNotIn("webview2loader.dll", imported, "the loader is loaded at run time")


if __name__ == "__main__":
    unittest.main()
