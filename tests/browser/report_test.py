#!/usr/bin/env python3
"""zeldump --report opened in a real browser: Debian's chromium, headless,
driven by selenium through chromedriver, one browser session for all pages.

The reports of the two example files and of a spring chain without CAD data
are loaded from file:// and must make no request and log no error; what the
page drew (node, element and set counts, frequencies) must equal zeldump
--json and --modes --json; screenshots of the 3D view must show the mesh and
change with a mouse drag, a mode's animation and a chosen node set; the
picture of the chain's diagonal mass must show its diagonal; and with WebGL
taken away the page must say so and still draw the rest.

usage: report_test.py ZELDUMP ZELWRITE EXAMPLES WORK [SCREENSHOT.png]
The browser is chromium on PATH, or ZELCLASSIC_CHROMIUM; the driver
chromedriver on PATH, or ZELCLASSIC_CHROMEDRIVER."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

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
                     "chain": WORK / "chain.zel"}
        subprocess.run([ZELWRITE, "chain", str(cls.files["chain"]), "40"], check=True)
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
        for name in ("beam", "plate", "chain"):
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
        corners = self.browser.execute_async_script("""
            const done = arguments[arguments.length - 1], image = new Image();
            image.onload = () => {
              const canvas = document.createElement('canvas');
              canvas.width = image.width; canvas.height = image.height;
              const c = canvas.getContext('2d'); c.drawImage(image, 0, 0);
              const at = (x, y) => Array.from(c.getImageData(Math.floor(x * (image.width - 1)),
                                                            Math.floor(y * (image.height - 1)), 1, 1).data.slice(0, 3));
              done({middle: at(0.5, 0.5), upper: at(0.8, 0.2), lower: at(0.2, 0.8)});
            };
            image.src = 'data:image/png;base64,' + arguments[0];""", shown)
        self.assertNotEqual(corners["middle"], [255, 255, 255])
        self.assertEqual(corners["upper"], [255, 255, 255])
        self.assertEqual(corners["lower"], [255, 255, 255])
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
        self.assertEqual(len(drawn["frequencies"]), 12)
        drawn_cells = self.browser.execute_script("""
            const canvas = document.getElementById('matrix-3');
            const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
            let coloured = 0;
            for (let i = 0; i < pixels.length; i += 4) coloured += pixels[i] !== 255 || pixels[i + 2] !== 255;
            return coloured;""")
        self.assertGreater(drawn_cells, 0)
        self.assert_quiet("beam")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
