"""The package as a user meets it: paths of every kind, the context manager,
docstrings on every public name, and type stubs that match the compiled core."""
import ast
import inspect
import os
import pathlib

import zelclassic
from zelclassic import _core
from conftest import PLATE


def test_paths_of_every_kind_open_the_file():
    for path in (str(PLATE), os.fsencode(PLATE), pathlib.Path(PLATE)):
        with zelclassic.open(path) as f:
            assert f.path == str(PLATE)
            assert repr(f) == f"<zelclassic.File {str(PLATE)!r} (open)>"
            assert f.model_type == 2
        assert f.closed and repr(f).endswith("(closed)>")


def test_every_public_name_has_a_docstring():
    missing = []
    for name in zelclassic.__all__:
        value = getattr(zelclassic, name)
        if isinstance(value, int):
            continue
        if not inspect.getdoc(value):
            missing.append(name)
        if inspect.isclass(value):
            for member, attribute in vars(value).items():
                doc = inspect.getdoc(attribute) or ""
                # A tuple field's default text says nothing of the field.
                if not member.startswith("_") and (not doc or doc.startswith("Alias for field")):
                    missing.append(f"{name}.{member}")
    assert missing == []
    assert zelclassic.__doc__ and zelclassic.NotAvailable.__module__ == "zelclassic"


def test_the_stub_names_what_the_core_holds():
    stub = ast.parse((pathlib.Path(_core.__file__).parent / "_core.pyi").read_text())
    classes = {node.name: node for node in stub.body if isinstance(node, ast.ClassDef)}
    core_classes = {name for name, value in vars(_core).items() if not name.startswith("_") and inspect.isclass(value)}
    assert set(classes) == core_classes
    stubbed = {node.name for node in classes["Handle"].body if isinstance(node, ast.FunctionDef)} - {"__init__"}
    assert stubbed == {name for name in dir(_core.Handle) if not name.startswith("_")}
    assert (pathlib.Path(zelclassic.__file__).parent / "py.typed").exists()
