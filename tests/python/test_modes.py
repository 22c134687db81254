"""File.modes(n): the natural frequencies and mode shapes of a stiffness and
mass pair, checked against SciPy's scipy.linalg.eigh(K, M) on the same arrays
and against zeldump --modes --json, which runs the same solver."""
import json
import subprocess

import numpy as np
import pytest
import scipy.linalg

import zelclassic

from conftest import BEAM, PLATE, ZELDUMP, ZELWRITE, patched_double

# A chain of 400 point masses has order 1200: the Lanczos solver's range.
CHAIN_NODES = 400


@pytest.fixture(scope="module")
def chain(tmp_path_factory):
    path = tmp_path_factory.mktemp("chain") / "chain.zel"
    subprocess.run([ZELWRITE, "chain", str(path), str(CHAIN_NODES)], check=True)
    return path


def reference(path, n, mass=2, stiffness=3):
    """SciPy's lowest eigenvalues of the pair, enough for the rigid and n elastic modes."""
    with zelclassic.open(path) as f:
        k, m = f.matrix(stiffness), f.matrix(mass)
    return scipy.linalg.eigh(k, m, eigvals_only=True, subset_by_index=[0, n + 6]), k, m


@pytest.mark.parametrize("name, solver, rigid", [("beam", "dense", 6), ("plate", "dense", 6),
                                                 ("chain", "shift-invert", 3)])
def test_frequencies_agree_with_scipy(name, solver, rigid, chain):
    path = {"beam": BEAM, "plate": PLATE, "chain": chain}[name]
    with zelclassic.open(path) as f:
        modes = f.modes(12)
    expected, k, m = reference(path, 12)
    assert modes.solver == solver
    assert modes.rigid_body_modes == rigid
    assert modes.frequencies.shape == (12,)
    np.testing.assert_allclose(modes.eigenvalues, expected[rigid:rigid + 12], rtol=1e-9, atol=0)
    np.testing.assert_allclose(modes.frequencies, np.sqrt(expected[rigid:rigid + 12]) / (2 * np.pi), rtol=1e-9,
                               atol=0)
    # The rigid-body modes SciPy finds are those of zero energy.
    assert np.all(np.abs(expected[:rigid]) < 1e-6 * expected[rigid])
    # Shapes: K x = w^2 M x, M-orthonormal, the rigid ones included.
    shapes = np.hstack([modes.rigid_body_shapes, modes.shapes])
    assert shapes.shape == (k.shape[0], rigid + 12)
    np.testing.assert_allclose(shapes.T @ m @ shapes, np.eye(rigid + 12), atol=1e-8)
    residual = k @ modes.shapes - m @ modes.shapes * modes.eigenvalues
    assert np.max(np.abs(residual)) <= 1e-7 * np.max(np.abs(k @ modes.shapes))
    assert np.max(np.abs(k @ modes.rigid_body_shapes)) <= 1e-6 * np.max(np.abs(k))


def test_beam_example_frequencies():
    with zelclassic.open(BEAM) as f:
        modes = f.modes()
    assert modes.rigid_body_modes == 6
    assert list(np.round(modes.frequencies[:2], 2)) == [123.42, 123.42]


@pytest.mark.parametrize("path", [BEAM, PLATE])
def test_zeldump_gives_the_same_frequencies(path):
    result = subprocess.run([ZELDUMP, "--modes", "12", "--json", str(path)], capture_output=True, text=True,
                            check=True)
    printed = json.loads(result.stdout)
    with zelclassic.open(path) as f:
        modes = f.modes(12)
    assert printed["frequencies"] == modes.frequencies.tolist()
    assert printed["rigidBodyModes"] == modes.rigid_body_modes


def test_a_stiffness_with_negative_modes_gives_its_lowest_modes(chain, tmp_path):
    """A negative spring at the first DOF of the order-1200 chain: K - sigma M
    is not positive definite, and the modes nearest the shift are not the
    lowest. The lowest, the negative one first, must still be the answer."""
    with zelclassic.open(chain) as f:
        k00 = f.matrix(3)[0, 0]
    path = patched_double(chain, tmp_path / "negative.zel", 3, 0, -10.0 * k00)
    with zelclassic.open(path) as f:
        modes = f.modes(12)
    expected, _, _ = reference(path, 12)
    rigid = np.abs(expected) < 1e-6 * np.abs(expected).max()
    assert expected[0] < 0 and modes.rigid_body_modes == np.count_nonzero(rigid)
    np.testing.assert_allclose(modes.eigenvalues, expected[~rigid][:12], rtol=1e-9, atol=0)
    assert modes.frequencies[0] < 0


def test_pairs_without_modes(tmp_path):
    small = tmp_path / "small.zel"
    subprocess.run([ZELWRITE, "chain", str(small), "4"], check=True)  # order 12; mass slot 2, stiffness slot 3
    cases = {
        "the stiffness is not symmetric": patched_double(small, tmp_path / "skew.zel", 3, 1, 5.0),
        "the mass is indefinite": patched_double(small, tmp_path / "negative.zel", 2, 0, -1.0),
    }
    for reason, path in cases.items():
        with zelclassic.open(path) as f:
            with pytest.raises(ValueError, match=reason):
                f.modes(3)
        result = subprocess.run([ZELDUMP, "--modes", "3", "--json", str(path)], capture_output=True, text=True)
        assert result.returncode == 1
        printed = json.loads(result.stdout)
        assert printed["solved"] is False and printed["reason"].startswith(reason)
        report = tmp_path / (path.stem + ".html")
        subprocess.run([ZELDUMP, "--report", str(report), str(path)], check=True)
        page = report.read_text()
        assert f"No modes: {reason}" in page
        assert '"modeShapes":[]' in page
    with zelclassic.open(BEAM) as f:
        with pytest.raises(ValueError, match="not square"):
            f.modes(3, mass=26, stiffness=26)
        with pytest.raises(zelclassic.NotAvailable):
            f.modes(3, mass=7)


def test_report_holds_the_summary_of_odd_texts(tmp_path):
    """A file whose texts are not UTF-8: the page's data is valid JSON and
    holds what zeldump --json says, its markup the replacement character."""
    odd = tmp_path / "odd.zel"
    subprocess.run([ZELWRITE, "beam", str(odd), "odd-texts"], check=True)
    report = tmp_path / "odd.html"
    subprocess.run([ZELDUMP, "--report", str(report), str(odd)], check=True)
    page = report.read_text(encoding="utf-8")
    start = page.index('<script type="application/json" id="zel-data">') + len(
        '<script type="application/json" id="zel-data">')
    data = json.loads(page[start:page.index("</script>", start)])
    summary = json.loads(subprocess.run([ZELDUMP, "--json", str(odd)], capture_output=True, text=True,
                                        check=True).stdout)
    assert data["summary"] == summary
    assert "\ufffd" in summary["title"] and summary["title"] in page.replace("&quot;", '"')
    assert [s["name"] for s in data["nodeSets"]] == [s["name"] for s in summary["nodeSets"]["sets"]]
