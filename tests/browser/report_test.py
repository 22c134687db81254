#!/usr/bin/env python3
"""zeldump --report opened in a real browser: Debian's chromium, headless,
driven by selenium through chromedriver, one browser session for all pages.

The reports of the two example files, of a spring chain without CAD data and
of a plate whose title and node set name hold "</script>", "<!--" and
"<script>" are loaded from file:// and must make no request and log no
error; what the page drew (node, element and set counts, frequencies) must
equal zeldump --json and --modes --json; screenshots of the 3D view must show
the mesh and change with a mouse drag, a mode's animation and a chosen node
set; the picture of the chain's diagonal mass must show its diagonal; the
colour bars must be bars; the captions' |values| must be the matrices' own
(NumPy on zeldump's exports); the mode table, its free-body line and the
animation's controls must do what they say; every mode shape must be a mode
of the exported matrices placed on the nodes by the DOF tables; and with
WebGL taken away the page must say so and still draw the rest.

usage: report_test.py ZELDUMP ZELWRITE EXAMPLES WORK [SCREENSHOT.png]
The browser is chromium on PATH, or ZELCLASSIC_CHROMIUM; the driver
chromedriver on PATH, or ZELCLASSIC_CHROMEDRIVER."""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

import numpy as np
import scipy.linalg
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

ZELDUMP, ZELWRITE, EXAMPLES, WORK = sys.argv[1:5]
SCREENSHOT = sys.argv[5] if len(sys.argv) > 5 else None
WORK = Path(WORK)

# Decodes screenshots in the page itself (the machine has no Python imaging
# library): the PNG as an image, its pixels through a 2D canvas.
DECODE = """
const [shots, done] = [arguments[0], arguments[arguments.length - 1]];
Promise.all(shots.map(b64 => new Promise((resolve, reject) => {
  const image = new Image();
  image.onload = () => {
    const canvas = document.createElement("canvas");
    canvas.width = image.width; canvas.height = image.height;
    const context = canvas.getContext("2d");
    context.drawImage(image, 0, 0);
    resolve(context.getImageData(0, 0, image.width, image.height));
  };
  image.onerror = reject;
  image.src = "data:image/png;base64," + b64;
}))).then(images => {
  const [a, b] = images, background = [250, 250, 250];
  let drawn = 0, orange = 0, changed = 0;
  for (let i = 0; i < a.data.length; i += 4) {
    const d = Math.abs(a.data[i] - background[0]) + Math.abs(a.data[i + 1] - background[1]) +
      Math.abs(a.data[i + 2] - background[2]);
    if (d > 40) ++drawn;
    if (a.data[i] > 220 && a.data[i + 1] > 110 && a.data[i + 1] < 170 && a.data[i + 2] < 60) ++orange;
    if (b && Math.abs(a.data[i] - b.data[i]) + Math.abs(a.data[i + 1] - b.data[i + 1]) +
        Math.abs(a.data[i + 2] - b.data[i + 2]) > 30) ++changed;
  }
  done({pixels: a.width * a.height, drawn: drawn, orange: orange, changed: changed});
}, error => done({error: String(error)}));
"""


def run_json(path, *args):
    """zeldump's JSON of the file, run beside it as the report was."""
    result = subprocess.run([ZELDUMP, *args, path.name], cwd=path.parent, capture_output=True, text=True, check=False)
    return json.loads(result.stdout)


def exported_item(path, item):
    """A matrix item as zeldump exports it to NumPy."""
    out = WORK / f"{path.stem}-item-{item}.npy"
    subprocess.run([ZELDUMP, "--item", str(item), "--format", "npy", "-o", str(out), str(path)], check=True)
    return np.load(out)


def relative(a, b):
    return abs(a - b) / max(abs(a), abs(b))


# Raw JSON of the page's data block, as the file holds it.
DATA_START = '<script type="application/json" id="zel-data">'


def data_block(page):
    text = page.read_text(encoding="utf-8")
    start = text.index(DATA_START) + len(DATA_START)
    return text[start:text.index("</script>", start)]


def rigid_body_vectors(path):
    """The six rigid-body motions Tx, Ty, Tz, Rx, Ry, Rz (rotations about the
    origin) as DOF vectors (columns), from the DOF tables and the node
    positions that zeldump --geometry exports."""
    geometry = run_json(path, "--geometry", "--format", "json")
    position = {row[0]: np.array(row[1:4]) for row in geometry["nodes"]["data"]}
    dofs = geometry["dofs"]["data"]
    vectors = np.zeros((len(dofs), 6))
    for i, (component, node) in enumerate(dofs):
        for direction in range(6):
            if direction < 3:
                vectors[i, direction] = component == direction + 1
            elif component <= 3:
                vectors[i, direction] = np.cross(np.eye(3)[direction - 3], position[node])[component - 1]
            else:
                vectors[i, direction] = component == direction + 1
    return vectors


def eigenvalue_groups(values, count):
    """The first `count` eigenvalues in groups of equal ones (a repeated
    eigenvalue's modes have no single shape, only a span)."""
    scale = abs(values).max()
    groups, start = [], 0
    for k in range(1, count + 1):
        if k == count or values[k] - values[k - 1] > 1e-6 * abs(values[k]) + 1e-9 * scale:
            groups.append(range(start, k))
            start = k
    return groups


def nodal_shapes(path, feNodes, vectors):
    """The modal vectors (columns) as displacements of the page's FE nodes
    (3 a node, in the page's node order), placed by the DOF tables that
    zeldump --geometry exports: the first table's entry is the component (1
    to 3 the translations), the second the node; for beam models the
    dependent nodes move through the recovery matrix."""
    place = {node[0]: k for k, node in enumerate(feNodes)}
    shapes = np.zeros((3 * len(feNodes), vectors.shape[1]))

    def put(dofs, values):
        for (component, node), row in zip(dofs, values):
            if 1 <= component <= 3 and node in place:
                shapes[3 * place[node] + component - 1] = row

    put(run_json(path, "--geometry", "--format", "json")["dofs"]["data"], vectors)
    if run_json(path, "--json").get("beamModel"):
        recovery = run_json(path, "--recovery", "--format", "json")
        put(recovery["dofs"]["data"], np.array(recovery["matrix"]["data"]) @ vectors)
    return shapes


def chromium_options(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = os.environ.get("ZELCLASSIC_CHROMIUM") or shutil.which("chromium") or "/usr/bin/chromium"
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 # Software WebGL (SwiftShader) is opt-in in current Chromium.
                 "--enable-unsafe-swiftshader", "--window-size=1280,1800", "--user-data-dir=" + profile):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # the sandbox does not start for root
    options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
    return options


class ReportInBrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.files = {"beam": Path(EXAMPLES) / "beam.zel", "plate": Path(EXAMPLES) / "plate.zel",
                     "chain": WORK / "chain.zel", "grounded": WORK / "grounded.zel", "markup": WORK / "markup.zel"}
        subprocess.run([ZELWRITE, "chain", str(cls.files["chain"]), "40"], check=True)
        subprocess.run([ZELWRITE, "grounded-chain", str(cls.files["grounded"]), "40"], check=True)
        subprocess.run([ZELWRITE, "plate", str(cls.files["markup"]), "markup-texts"], check=True)
        cls.pages = {}
        for name, path in cls.files.items():
            page = WORK / f"{name}.html"
            # Run beside the file, so that the page names it as a user would.
            subprocess.run([ZELDUMP, "--report", str(page.resolve()), path.name], cwd=path.parent, check=True)
            cls.pages[name] = page
        # Chromium puts its singleton socket under TMPDIR, and a Unix socket's
        # path holds at most 107 bytes: below a deep build folder (ctest sets
        # TMPDIR to the test's folder) the browser exits before it starts.
        # So its temporary folder and profile live in a short folder of their own.
        cls.scratch = tempfile.mkdtemp(prefix="zelchr-", dir="/tmp" if os.access("/tmp", os.W_OK) else None)
        cls.profile = os.path.join(cls.scratch, "profile")
        driver = os.environ.get("ZELCLASSIC_CHROMEDRIVER") or shutil.which("chromedriver") or "/usr/bin/chromedriver"
        driver_log = WORK / "chromedriver.log"
        # Its home too: Chromium keeps crash reports, a settings database
        # (dconf) and caches below HOME and the XDG folders, which on a fresh
        # machine hold nothing and must not gain anything.
        home = os.path.join(cls.scratch, "home")
        os.mkdir(home)
        environment = {key: value for key, value in os.environ.items() if not key.startswith("XDG_")}
        environment.update(TMPDIR=cls.scratch, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                           XDG_CACHE_HOME=os.path.join(home, ".cache"), XDG_DATA_HOME=os.path.join(home, ".local/share"))
        service = Service(driver, service_args=["--verbose"], log_path=str(driver_log), env=environment)
        try:
            cls.browser = webdriver.Chrome(service=service, options=chromium_options(cls.profile))
        except Exception:
            shutil.rmtree(cls.scratch, ignore_errors=True)
            # The driver's log says why the browser did not start.
            text = driver_log.read_text(errors="replace") if driver_log.exists() else ""
            entries = [line for line in text.splitlines() if line.startswith("[")]
            sys.stderr.write("\n".join(entries[-20:]) + "\n")
            raise

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def open(self, name):
        browser = self.browser
        browser.get_log("performance")
        browser.get_log("browser")
        browser.get(self.pages[name].as_uri())
        WebDriverWait(browser, 20).until(lambda b: b.execute_script("return window.zelReport && zelReport.ready"))
        return browser.execute_script("return window.zelReport")

    def assert_quiet(self, name, loaded=False):
        """No console error, and no request but the page's own: nothing over
        the network or from disk. (data: URLs, such as the screenshots this
        test decodes, and the browser's own chrome: pages fetch nothing.)"""
        errors = [entry for entry in self.browser.get_log("browser") if entry["level"] == "SEVERE"]
        self.assertEqual(errors, [], name)
        requested = set()
        for entry in self.browser.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] == "Network.requestWillBeSent":
                url = message["params"]["request"]["url"]
                if url.split(":", 1)[0] in ("http", "https", "ws", "wss", "ftp", "file"):
                    requested.add(url)
        page = self.pages[name].as_uri()
        if loaded:
            self.assertIn(page, requested, name)
        self.assertEqual(requested - {page}, set(), name)

    def shot(self):
        return self.browser.find_element(By.ID, "canvas-box").screenshot_as_base64

    def compare(self, first, second=None):
        shots = [first] + ([second] if second else [])
        result = self.browser.execute_async_script(DECODE, shots)
        self.assertNotIn("error", result)
        return result

    def test_pages(self):
        for name in ("beam", "plate", "chain", "markup"):
            with self.subTest(page=name):
                drawn = self.open(name)
                self.assert_quiet(name, loaded=True)
                summary = run_json(self.files[name], "--json")
                modes = run_json(self.files[name], "--modes", "12", "--json")
                elements = summary["cadMesh"]["elements"]
                self.assertTrue(drawn["webgl"])
                self.assertEqual(drawn["nodeCount"], summary["feSubstructure"]["nodes"])
                self.assertEqual(drawn["cadNodeCount"], summary["cadMesh"]["nodes"].get("count", 0))
                self.assertEqual(drawn["elementCount"],
                                 elements.get("lines", 0) + elements.get("triangles", 0) + elements.get("quads", 0))
                self.assertEqual(drawn["setCount"], summary["nodeSets"]["count"])
                self.assertEqual(drawn["frequencies"], modes["frequencies"])
                self.assertEqual(len(drawn["frequencies"]), 12)
                self.assertEqual(drawn["rigidBodyModes"], modes["rigidBodyModes"])
                page = self.browser.execute_script("return JSON.parse(document.getElementById('zel-data').textContent)")
                self.assertEqual(page["modes"], modes)
                self.assertEqual(page["summary"], summary)

                at_rest = self.shot()
                picture = self.compare(at_rest)
                self.assertGreater(picture["drawn"], picture["pixels"] // 200, f"{name}: the 3D view is blank")

                canvas = self.browser.find_element(By.CSS_SELECTOR, "#canvas-box canvas")
                ActionChains(self.browser).move_to_element(canvas).click_and_hold().move_by_offset(150, 60) \
                    .release().perform()
                turned = self.shot()
                self.assertGreater(self.compare(at_rest, turned)["changed"], 500, f"{name}: the drag changed nothing")

                Select(self.browser.find_element(By.ID, "mode")).select_by_index(modes["rigidBodyModes"] + 1)
                phase = self.wait_for_phase(None)
                first = self.shot()
                # Two frames can look alike when their sines agree (phases a and
                # 0.5 - a): the animation moves when some frame of the next turns
                # differs from the first.
                changed = 0
                for _ in range(8):
                    phase = self.wait_for_phase(phase)
                    changed = max(changed, self.compare(first, self.shot())["changed"])
                    if changed > 20:
                        break
                self.assertGreater(changed, 20, f"{name}: the animation stands still")
                Select(self.browser.find_element(By.ID, "mode")).select_by_index(0)

                set_select = Select(self.browser.find_element(By.ID, "node-set"))
                self.assertEqual(self.compare(self.shot())["orange"], 0)
                set_select.select_by_index(1)
                page_set = page["nodeSets"][0]
                self.assertEqual(len(page_set["nodes"]), summary["nodeSets"]["sets"][0]["nodes"])
                self.assertEqual(self.browser.execute_script("return zelReport.highlighted"), len(page_set["nodes"]))
                self.assertGreater(self.compare(self.shot())["orange"], 10, f"{name}: the node set is not highlighted")
                if name == "beam" and SCREENSHOT:
                    self.browser.find_element(By.ID, "reset").click()
                    self.browser.save_screenshot(SCREENSHOT)
                self.assert_quiet(name)

    def wait_for_phase(self, before):
        """The animation's phase once it moved on from `before` by a quarter turn."""
        def moved(browser):
            phase = browser.execute_script("return zelReport.phase")
            if before is None:
                return phase if phase > 0 else False
            return phase if abs(phase - before) > 0.2 and abs(phase - before) < 0.8 else False
        return WebDriverWait(self.browser, 10, poll_frequency=0.05).until(moved)

    def test_diagonal_picture(self):
        self.open("chain")
        # Item 2 of the chain is its lumped mass: nonzero exactly on the diagonal.
        cells = self.browser.execute_script("""
            const canvas = document.getElementById('matrix-2');
            const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
            const white = [];
            for (let i = 0; i < pixels.length; i += 4) white.push(pixels[i] === 255 && pixels[i + 1] === 255 && pixels[i + 2] === 255);
            return {width: canvas.width, height: canvas.height, white: white};""")
        width, height = cells["width"], cells["height"]
        self.assertEqual((width, height), (120, 120))
        for row in range(height):
            for column in range(width):
                self.assertEqual(cells["white"][row * width + column], row != column, (row, column))
        caption = self.browser.find_element(By.CSS_SELECTOR, "#matrix-2 ~ figcaption")
        self.assertIn("120 nonzeros, symmetric", caption.text)
        # The screen shows it too: dark along the diagonal, white off it.
        shown = self.browser.find_element(By.ID, "matrix-2").screenshot_as_base64
        middle, upper, lower = self.pixels(shown, [(0.5, 0.5), (0.8, 0.2), (0.2, 0.8)])
        self.assertNotEqual(middle, [255, 255, 255])
        self.assertEqual(upper, [255, 255, 255])
        self.assertEqual(lower, [255, 255, 255])
        self.assert_quiet("chain")

    def test_without_webgl(self):
        hide = self.browser.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": """
            delete window.WebGLRenderingContext; delete window.WebGL2RenderingContext;
            const original = HTMLCanvasElement.prototype.getContext;
            HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
              return /webgl/.test(kind) ? null : original.call(this, kind, ...rest);
            };"""})
        try:
            drawn = self.open("beam")
        finally:
            self.browser.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument", {"identifier": hide["identifier"]})
        self.assertFalse(drawn["webgl"])
        self.assertTrue(self.browser.find_element(By.ID, "no-webgl").is_displayed())
        # Nothing to animate: the mode controls are off, the mode table is there.
        for control in ("mode", "previous-mode", "next-mode", "play", "amplitude"):
            self.assertFalse(self.browser.find_element(By.ID, control).is_enabled(), control)
        self.assertEqual(len(self.browser.find_elements(By.CSS_SELECTOR, "#mode-table tbody tr")),
                         drawn["rigidBodyModes"] + len(drawn["frequencies"]))
        self.assertEqual(len(drawn["frequencies"]), 12)
        drawn_cells = self.browser.execute_script("""
            const canvas = document.getElementById('matrix-3');
            const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
            let coloured = 0;
            for (let i = 0; i < pixels.length; i += 4) coloured += pixels[i] !== 255 || pixels[i + 2] !== 255;
            return coloured;""")
        self.assertGreater(drawn_cells, 0)
        self.assert_quiet("beam")

    def test_colour_bars_are_bars(self):
        """Each picture's colour bar is a thin bar as wide as the picture, its
        colours running from the palette's first (dark blue) to its last
        (yellow), with the |values| of its two ends below it."""
        for name in ("beam", "plate"):
            with self.subTest(page=name):
                self.open(name)
                bars = self.browser.execute_script("""
                    return Array.from(document.querySelectorAll('figure.matrix')).map(f => {
                      const picture = f.querySelector('canvas.cells').getBoundingClientRect();
                      const bar = f.querySelector('canvas.scale');
                      const box = bar ? bar.getBoundingClientRect() : null;
                      return {picture: [picture.width, picture.height], bar: box && [box.width, box.height],
                              ends: Array.from(f.querySelectorAll('.colour-bar span')).map(e => e.textContent)};
                    });""")
                data = self.page_data()
                self.assertEqual(len(bars), len(data["matrices"]))
                for bar, matrix in zip(bars, data["matrices"]):
                    self.assertEqual(bar["picture"], [322, 322], matrix["item"])
                    width, height = bar["bar"]
                    self.assertEqual(width, bar["picture"][0], matrix["item"])
                    self.assertTrue(8 <= height <= 20, (matrix["item"], height))
                    self.assertEqual([float(v) for v in bar["ends"]],
                                     [float("%.4g" % matrix["floor"]), float("%.4g" % matrix["largest"])])
                shown = self.browser.find_element(By.CSS_SELECTOR, "#matrix-3 ~ .colour-bar canvas").screenshot_as_base64
                ends = self.pixels(shown, [(0.005, 0.5), (0.995, 0.5)])
                for seen, wanted in zip(ends, ([68, 1, 84], [253, 231, 37])):
                    self.assertLess(sum(abs(a - b) for a, b in zip(seen, wanted)), 30, ends)
                self.assert_quiet(name)

    def pixels(self, shot, places):
        """The RGB of a screenshot at places given as shares of its width and
        height, read back through the page's own image decoder."""
        return self.browser.execute_async_script("""
            const [shot, places, done] = arguments, image = new Image();
            image.onload = () => {
              const canvas = document.createElement('canvas');
              canvas.width = image.width; canvas.height = image.height;
              const c = canvas.getContext('2d'); c.drawImage(image, 0, 0);
              done(places.map(([x, y]) => Array.from(c.getImageData(Math.floor(x * (image.width - 1)),
                                                                   Math.floor(y * (image.height - 1)), 1, 1).data.slice(0, 3))));
            };
            image.src = 'data:image/png;base64,' + shot;""", shot, places)

    def page_data(self):
        return self.browser.execute_script("return JSON.parse(document.getElementById('zel-data').textContent)")

    def test_captions_give_the_matrices_own_values(self):
        """The caption's |values| run from the smallest nonzero to the largest of
        the matrix as NumPy finds them in zeldump's export; where the colours
        cannot reach down that far, the caption says where they start."""
        caption = re.compile(r"\|value\| from (\S+) to ([^;\s]+)(?:; the colours start at (\S+),)?")
        for name in ("beam", "plate"):
            with self.subTest(page=name):
                self.open(name)
                for matrix in self.page_data()["matrices"]:
                    values = np.abs(exported_item(self.files[name], matrix["item"]).astype(float))
                    nonzero = values[values > 0]
                    smallest, largest = nonzero.min(), nonzero.max()
                    floor = max(smallest, largest * 1e-16)
                    text = self.browser.find_element(By.CSS_SELECTOR, "#matrix-%d ~ figcaption" % matrix["item"]).text
                    found = caption.search(text)
                    self.assertIsNotNone(found, text)
                    self.assertLess(relative(float(found[1]), smallest), 5e-4, text)
                    self.assertLess(relative(float(found[2]), largest), 5e-4, text)
                    if floor > smallest:
                        self.assertIsNotNone(found[3], text)
                        self.assertLess(relative(float(found[3]), floor), 5e-4, text)
                    else:
                        self.assertIsNone(found[3], text)
                    self.assertEqual(matrix["nonzeros"], nonzero.size)
                    self.assertEqual(matrix["smallest"], smallest)
                if name == "beam":
                    # The stiffness spans more than sixteen decades.
                    self.assertIn("the colours start at", self.browser.find_element(
                        By.CSS_SELECTOR, "#matrix-3 ~ figcaption").text)

    def test_markup_in_the_texts_stays_text(self):
        """A title and a node set name holding "</script>", "<!--" and
        "<script>": the page's data holds no "<" at all, reads back as zeldump
        --json says, and the page shows the texts, its pictures, the 3D view
        and the modes (test_pages does the rest)."""
        raw = data_block(self.pages["markup"])
        self.assertNotIn("<", raw)
        summary = run_json(self.files["markup"], "--json")
        self.assertIn("</script><!--<script>", summary["title"])
        self.assertTrue(any("<!--<script>" in s["name"] for s in summary["nodeSets"]["sets"]))
        drawn = self.open("markup")
        self.assertEqual(json.loads(raw), self.page_data())
        self.assertEqual(self.page_data()["summary"], summary)
        self.assertEqual(self.browser.find_element(By.TAG_NAME, "h1").text, summary["title"])
        options = [o.text for o in Select(self.browser.find_element(By.ID, "node-set")).options]
        self.assertEqual(len(options), 1 + len(summary["nodeSets"]["sets"]))
        for shown, listed in zip(options[1:], summary["nodeSets"]["sets"]):
            self.assertTrue(shown.startswith(listed["name"] + " ("), (shown, listed["name"]))
        self.assertTrue(drawn["webgl"])
        self.assertEqual(drawn["frequencies"], run_json(self.files["markup"], "--modes", "12", "--json")["frequencies"])
        coloured = self.browser.execute_script("""
            return Array.from(document.querySelectorAll('canvas.cells')).map(canvas => {
              const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
              let coloured = 0;
              for (let i = 0; i < pixels.length; i += 4) coloured += pixels[i] !== 255 || pixels[i + 2] !== 255;
              return coloured;
            });""")
        self.assertEqual(len(coloured), len(self.page_data()["matrices"]))
        self.assertTrue(coloured and all(c > 0 for c in coloured), coloured)
        self.assertEqual(len(self.browser.find_elements(By.CSS_SELECTOR, "#mode-table tbody tr")),
                         drawn["rigidBodyModes"] + len(drawn["frequencies"]))
        self.assert_quiet("markup")

    def test_mode_table_and_free_body(self):
        """One row a mode, rigid-body modes first, the frequencies as zeldump
        --modes --json gives them; the free-body line exactly when there are
        rigid-body modes."""
        for name in ("beam", "plate", "chain", "grounded"):
            with self.subTest(page=name):
                self.open(name)
                modes = run_json(self.files[name], "--modes", "12", "--json")
                rows = self.browser.execute_script("""
                    return Array.from(document.querySelectorAll('#mode-table tbody tr')).map(
                      r => Array.from(r.cells).map(c => c.textContent));""")
                rigid = modes["rigidBodyModes"]
                self.assertEqual(len(rows), rigid + len(modes["frequencies"]))
                for k, row in enumerate(rows[:rigid]):
                    self.assertEqual(row[:2], ["rigid %d" % (k + 1), "0"])
                for k, (row, frequency) in enumerate(zip(rows[rigid:], modes["frequencies"])):
                    self.assertEqual(row[:2], [str(k + 1), "%.6f" % frequency])
                self.check_modal_masses(name, modes, rows)
                self.assertIn("%d of %d finite modes" % (len(rows), modes["finiteModes"]),
                              self.browser.find_element(By.ID, "mode-count").text)
                self.assertEqual(modes["countCheck"]["proved"], True)
                self.assertIn("The count is proved", self.browser.find_element(By.ID, "count-check").text)
                free = self.browser.find_elements(By.ID, "free-body")
                self.assertEqual(len(free), 1 if rigid else 0)
                if free:
                    self.assertIn("The body is free", free[0].text)
                    self.assertIn(" %d rigid-body modes" % rigid, free[0].text)
                    whole = [d for d, share in zip(modes["directions"], modes["rigidBodyMassShare"]) if share > 1 - 1e-9]
                    self.assertTrue(whole)
                    self.assertTrue(free[0].text.endswith("It moves freely in %s." % ", ".join(whole)), free[0].text)
        self.assertEqual(run_json(self.files["grounded"], "--modes", "12", "--json")["rigidBodyModes"], 0)

    def check_modal_masses(self, name, modes, rows):
        """The table's effective masses and cumulative shares are the JSON's,
        and the JSON's are those of SciPy's modes of the exported pair with
        the rigid-body motions built from the DOF tables (summed over each
        repeated eigenvalue, which alone fixes them)."""
        rigid, elastic = modes["rigidBodyModes"], len(modes["frequencies"])
        self.assertEqual(modes["directions"], ["Tx", "Ty", "Tz", "Rx", "Ry", "Rz"])
        total = np.array(modes["totalMass"])
        effective, cumulative = np.array(modes["effectiveMasses"]), np.array(modes["cumulativeMassShare"])
        self.assertEqual((effective.shape, cumulative.shape), ((elastic, 6), (elastic, 6)))
        for k, row in enumerate(rows):
            self.assertEqual(len(row), 14)
            if k < rigid:
                self.assertEqual(row[2:8], [""] * 6)
                shares = modes["rigidBodyMassShare"] if k == rigid - 1 else None
                self.assertEqual(row[8:], ["%.1f %%" % (100 * v) for v in shares] if shares else [""] * 6)
                continue
            for cell, mass, whole in zip(row[2:8], effective[k - rigid], total):
                if mass < 1e-12 * whole:
                    self.assertEqual(cell, "0", (name, k))
                else:
                    self.assertLess(relative(float(cell), mass), 5e-4, (name, k, cell, mass))
            self.assertEqual(row[8:], ["%.1f %%" % (100 * v) for v in cumulative[k - rigid]])

        path = self.files[name]
        stiffness, mass = exported_item(path, 3), exported_item(path, 2)
        values, vectors = scipy.linalg.eigh(stiffness, mass)
        motions = rigid_body_vectors(path)
        np.testing.assert_allclose(total, np.einsum("id,ij,jd->d", motions, mass, motions), rtol=1e-9)
        reference = (vectors.T @ mass @ motions) ** 2
        groups = eigenvalue_groups(values, rigid + elastic)
        if rigid:
            self.assertEqual(groups[0], range(rigid))
        tolerance = 1e-9 * total
        np.testing.assert_allclose(modes["rigidBodyMassShare"] if rigid else np.zeros(6),
                                   reference[:rigid].sum(axis=0) / total, rtol=0, atol=1e-9)
        for group in groups:
            members = [k - rigid for k in group]
            if members[0] < 0:
                continue
            np.testing.assert_allclose(effective[members].sum(axis=0), reference[list(group)].sum(axis=0),
                                       rtol=1e-6, atol=tolerance.max(), err_msg="%s %s" % (name, list(group)))
            np.testing.assert_allclose(cumulative[members[-1]], reference[:group[-1] + 1].sum(axis=0) / total,
                                       rtol=0, atol=1e-9, err_msg="%s %s" % (name, list(group)))

    def wait_frames(self, count):
        """Lets the page draw `count` animation frames."""
        self.browser.execute_async_script("""
            const done = arguments[arguments.length - 1];
            let left = arguments[0];
            const next = () => (--left > 0 ? requestAnimationFrame(next) : done());
            requestAnimationFrame(next);""", count)

    def test_animation_controls(self):
        drawn = self.open("beam")
        rigid = drawn["rigidBodyModes"]
        browser = self.browser
        state = lambda: browser.execute_script(
            "return [zelReport.mode, zelReport.playing, document.getElementById('mode').value, "
            "document.getElementById('play').textContent, "
            "Array.from(document.querySelectorAll('#mode-table tr.shown')).map(r => r.dataset.mode)]")
        click = lambda id: browser.find_element(By.ID, id).click()
        at_rest = self.shot()
        self.assertEqual(state()[:2], [-1, False])
        self.assertFalse(browser.find_element(By.ID, "play").is_enabled())
        # Stepping: from rest to the first mode, on, and back; never past the ends.
        click("next-mode")
        self.assertEqual(state(), [0, True, "0", "Pause", ["0"]])
        click("next-mode")
        self.assertEqual(state(), [1, True, "1", "Pause", ["1"]])
        click("previous-mode")
        click("previous-mode")
        self.assertEqual(state()[0], 0)
        last = rigid + len(drawn["frequencies"]) - 1
        browser.find_element(By.CSS_SELECTOR, '#mode-table tr[data-mode="%d"]' % last).click()
        self.assertEqual(state(), [last, True, str(last), "Pause", [str(last)]])
        click("next-mode")
        self.assertEqual(state()[0], last)
        # The first elastic mode, from its row of the table.
        browser.find_element(By.CSS_SELECTOR, '#mode-table tr[data-mode="%d"]' % rigid).click()
        self.assertEqual(state()[0], rigid)
        self.wait_for_phase(None)
        # Pause holds the pose; the amplitude scales it.
        click("play")
        self.assertEqual(state()[1:4:2], [False, "Play"])
        phase = browser.execute_script("return zelReport.phase")
        held = self.shot()
        self.wait_frames(10)
        self.assertEqual(browser.execute_script("return zelReport.phase"), phase)
        self.assertEqual(self.compare(held, self.shot())["changed"], 0)
        size = browser.execute_script("return zelReport.size")
        # The shape's largest nodal displacement is 9999 up to the rounding of
        # its integers.
        shape = np.array(self.page_data()["modeShapes"][rigid], dtype=float).reshape(-1, 3)
        swing = abs(np.sin(2 * np.pi * phase)) * np.linalg.norm(shape, axis=1).max() / 9999
        self.assertGreater(swing, 0.05)
        for amplitude in (0.3, 0.05, 0.0):
            browser.execute_script("const a = document.getElementById('amplitude'); a.value = arguments[0]; "
                                   "a.dispatchEvent(new Event('input'));", amplitude)
            largest = browser.execute_script("return zelReport.largestDisplacement")
            self.assertAlmostEqual(largest, amplitude * size * swing, delta=1e-6 * size)
            self.assertEqual(browser.find_element(By.ID, "amplitude-value").text, "%d %%" % round(100 * amplitude))
        self.assertEqual(self.compare(at_rest, self.shot())["changed"], 0, "amplitude 0 is the rest pose")
        browser.execute_script("const a = document.getElementById('amplitude'); a.value = 0.1; "
                               "a.dispatchEvent(new Event('input'));")
        # Stepping while paused stays paused; play runs on.
        click("next-mode")
        self.assertEqual(state()[:2], [rigid + 1, False])
        click("play")
        self.assertEqual(state()[1], True)
        self.wait_for_phase(browser.execute_script("return zelReport.phase"))
        # However often the mode changes, the animation draws one pose a frame.
        for _ in range(5):
            click("next-mode")
            click("previous-mode")
        # Counted inside the page, so that a slow round trip to the driver
        # adds no frames to the ten.
        poses = browser.execute_async_script("""
            const done = arguments[arguments.length - 1];
            const before = zelReport.poses;
            let left = 10;
            const next = () => (--left > 0 ? requestAnimationFrame(next) : done(zelReport.poses - before));
            requestAnimationFrame(next);""")
        self.assertLessEqual(poses, 11)
        # Back to rest: nothing to play.
        Select(browser.find_element(By.ID, "mode")).select_by_index(0)
        self.assertEqual(state()[:2], [-1, False])
        self.assertFalse(browser.find_element(By.ID, "play").is_enabled())
        self.assert_quiet("beam")

    def test_mode_shapes_follow_the_dof_tables(self):
        """Each shape of the page is a mode of the pair that zeldump exports
        (SciPy's eigh), placed on the nodes by the DOF tables: within the span
        of the modes of its eigenvalue (repeated ones have no single shape),
        its largest nodal displacement 9999."""
        for name in ("beam", "plate", "chain"):
            with self.subTest(page=name):
                self.open(name)
                data = self.page_data()
                path = self.files[name]
                stiffness, mass = exported_item(path, 3), exported_item(path, 2)
                values, vectors = scipy.linalg.eigh(stiffness, mass)
                reference = nodal_shapes(path, data["mesh"]["feNodes"], vectors)
                shapes = np.array(data["modeShapes"], dtype=float)
                self.assertEqual(len(shapes), data["modes"]["rigidBodyModes"] + len(data["modes"]["frequencies"]))
                scale = abs(values).max()
                for k, shape in enumerate(shapes):
                    nodal = np.linalg.norm(shape.reshape(-1, 3), axis=1).max()
                    self.assertLess(abs(nodal - 9999), 2, k)
                    same = np.abs(values - values[k]) <= 1e-6 * np.maximum(abs(values), abs(values[k])) + 1e-9 * scale
                    span = reference[:, same]
                    fit = np.linalg.lstsq(span, shape, rcond=None)[0]
                    self.assertLess(np.linalg.norm(span @ fit - shape) / np.linalg.norm(shape), 2e-3, (name, k))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
