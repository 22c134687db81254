"""Prints the folder below PREFIX in which this Python looks for packages."""
import os
import sys
import sysconfig

prefix = os.path.normpath(sys.argv[1])
# The interpreter's own folder for the prefix, when it searches one there
# (Debian: /usr/local/lib/python3.X/dist-packages).
found = sysconfig.get_path("platlib")
if prefix == "/usr" and "deb_system" in sysconfig.get_scheme_names():
    found = sysconfig.get_path("platlib", "deb_system", vars={"base": prefix, "platbase": prefix})
elif os.path.commonpath([found, prefix]) != prefix:
    found = sysconfig.get_path("platlib", "posix_prefix", vars={"base": prefix, "platbase": prefix})
print(os.path.relpath(found, prefix))
