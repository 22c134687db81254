// The report page's own script: the matrix pictures, the 3D view with node
// sets and mode animation. It reads the model from the JSON element
// "zel-data" and leaves what it drew in window.zelReport, for a look from the
// browser's console (and for the tests).
(function () {
  "use strict";
  var data = JSON.parse(document.getElementById("zel-data").textContent);
  var report = window.zelReport = {
    ready: false, webgl: false, nodeCount: 0, cadNodeCount: 0, elementCount: 0, setCount: 0,
    frequencies: [], rigidBodyModes: 0, highlighted: 0, mode: -1, phase: 0
  };

  // Colours of the matrix pictures: white for zero, then dark blue through
  // green to yellow from the smallest |value| to the largest.
  var stops = [[68, 1, 84], [59, 82, 139], [33, 145, 140], [94, 201, 98], [253, 231, 37]];
  function colour(index) {
    if (index === 0) return [255, 255, 255];
    var t = (index - 1) / 254 * (stops.length - 1), k = Math.min(Math.floor(t), stops.length - 2), f = t - k;
    return [0, 1, 2].map(function (c) { return Math.round(stops[k][c] + f * (stops[k + 1][c] - stops[k][c])); });
  }
  var palette = [];
  for (var i = 0; i < 256; ++i) palette.push(colour(i));

  function decode(text) {
    var raw = atob(text), bytes = new Uint8Array(raw.length);
    for (var i = 0; i < raw.length; ++i) bytes[i] = raw.charCodeAt(i);
    return bytes;
  }

  function drawMatrices() {
    data.matrices.forEach(function (m) {
      var canvas = document.getElementById("matrix-" + m.item);
      if (!canvas || m.width <= 0 || m.height <= 0) return;
      var context = canvas.getContext("2d"), image = context.createImageData(m.width, m.height);
      var cells = decode(m.cells);
      for (var i = 0; i < cells.length; ++i) {
        var c = palette[cells[i]];
        image.data[4 * i] = c[0]; image.data[4 * i + 1] = c[1]; image.data[4 * i + 2] = c[2]; image.data[4 * i + 3] = 255;
      }
      context.putImageData(image, 0, 0);
      var scale = document.createElement("canvas");
      scale.className = "scale"; scale.width = 255; scale.height = 1;
      var bar = scale.getContext("2d"), strip = bar.createImageData(255, 1);
      for (var k = 0; k < 255; ++k) {
        var p = palette[k + 1];
        strip.data[4 * k] = p[0]; strip.data[4 * k + 1] = p[1]; strip.data[4 * k + 2] = p[2]; strip.data[4 * k + 3] = 255;
      }
      bar.putImageData(strip, 0, 0);
      canvas.parentNode.insertBefore(scale, canvas.nextSibling);
    });
  }

  var classColours = { 0: [0.16, 0.5, 0.25], 2: [0.84, 0.15, 0.16], 3: [0.12, 0.47, 0.71] };
  var classNames = { 0: "FE nodes", 2: "independent nodes", 3: "dependent nodes" };

  function legend(classes) {
    var box = document.getElementById("legend"), html = "";
    function entry(rgb, name) {
      html += "<span><i style=\"background: rgb(" + rgb.map(function (v) { return Math.round(v * 255); }).join(",") +
        ")\"></i>" + name + "</span>";
    }
    Object.keys(classes).forEach(function (c) { entry(classColours[c] || classColours[0], classNames[c] || "nodes"); });
    if (data.mesh.cells.length) entry([0.45, 0.45, 0.45], "CAD mesh");
    if (data.nodeSets.length) entry([1, 0.55, 0], "chosen node set");
    box.innerHTML = html;
  }

  function webglAvailable() {
    try {
      var canvas = document.createElement("canvas");
      return !!(window.WebGLRenderingContext && (canvas.getContext("webgl") || canvas.getContext("experimental-webgl")));
    } catch (e) {
      return false;
    }
  }

  function setupView() {
    var fe = data.mesh.feNodes, cad = data.mesh.cadNodes, cells = data.mesh.cells;
    var feCount = fe.length, total = feCount + cad.length;
    report.nodeCount = feCount;
    report.cadNodeCount = cad.length;
    report.elementCount = cells.length;
    report.setCount = data.nodeSets.length;
    var classes = {};
    fe.forEach(function (n) { classes[n[4]] = true; });
    legend(classes);

    var modeSelect = document.getElementById("mode"), modes = data.modes;
    if (modes.solved) {
      report.rigidBodyModes = modes.rigidBodyModes;
      report.frequencies = modes.frequencies.slice();
      for (var r = 0; r < modes.rigidBodyModes; ++r)
        modeSelect.add(new Option("rigid-body mode " + (r + 1) + " (0 Hz)", String(r)));
      modes.frequencies.forEach(function (f, k) {
        modeSelect.add(new Option("mode " + (k + 1) + ": " + f.toFixed(3) + " Hz", String(modes.rigidBodyModes + k)));
      });
    }
    if (!data.modeShapes.length) modeSelect.disabled = true;

    if (!webglAvailable() || typeof THREE === "undefined") {
      document.getElementById("no-webgl").hidden = false;
      report.ready = true;
      return;
    }
    var box = document.getElementById("canvas-box");
    var renderer = new THREE.WebGLRenderer({ antialias: true, preserveDrawingBuffer: true });
    report.webgl = true;
    renderer.setPixelRatio(window.devicePixelRatio || 1);
    renderer.setSize(box.clientWidth, box.clientHeight);
    renderer.setClearColor(0xfafafa);
    box.appendChild(renderer.domElement);

    var base = new Float32Array(3 * total), follows = new Int32Array(total);
    fe.forEach(function (n, i) { base.set([n[1], n[2], n[3]], 3 * i); follows[i] = i; });
    cad.forEach(function (n, i) { base.set([n[1], n[2], n[3]], 3 * (feCount + i)); follows[feCount + i] = n[4]; });
    for (var b = 0; b < base.length; ++b) if (!isFinite(base[b])) base[b] = 0;
    var positions = new THREE.BufferAttribute(new Float32Array(base), 3);

    var scene = new THREE.Scene();
    var lines = [], faces = [];
    cells.forEach(function (c) {
      var v = c.slice(1);
      if (v.length === 2) lines.push(v[0], v[1]);
      else {
        for (var k = 0; k < v.length; ++k) lines.push(v[k], v[(k + 1) % v.length]);
        faces.push(v[0], v[1], v[2]);
        if (v.length === 4) faces.push(v[0], v[2], v[3]);
      }
    });
    if (faces.length) {
      var faceGeometry = new THREE.BufferGeometry();
      faceGeometry.setAttribute("position", positions);
      faceGeometry.setIndex(faces);
      scene.add(new THREE.Mesh(faceGeometry, new THREE.MeshBasicMaterial({
        color: 0xc8d4e0, side: THREE.DoubleSide, transparent: true, opacity: 0.55, depthWrite: false,
        polygonOffset: true, polygonOffsetFactor: 1, polygonOffsetUnits: 1 })));
    }
    if (lines.length) {
      var lineGeometry = new THREE.BufferGeometry();
      lineGeometry.setAttribute("position", positions);
      lineGeometry.setIndex(lines);
      scene.add(new THREE.LineSegments(lineGeometry, new THREE.LineBasicMaterial({ color: 0x737373 })));
    }
    if (feCount) {
      var nodeGeometry = new THREE.BufferGeometry();
      nodeGeometry.setAttribute("position", positions);
      var colours = new Float32Array(3 * total);
      fe.forEach(function (n, i) { colours.set(classColours[n[4]] || classColours[0], 3 * i); });
      nodeGeometry.setAttribute("color", new THREE.BufferAttribute(colours, 3));
      nodeGeometry.setDrawRange(0, feCount);
      scene.add(new THREE.Points(nodeGeometry, new THREE.PointsMaterial({
        size: 7, sizeAttenuation: false, vertexColors: THREE.VertexColors })));
    }
    var highlight = new THREE.BufferGeometry();
    highlight.setAttribute("position", positions);
    highlight.setIndex([]);
    scene.add(new THREE.Points(highlight, new THREE.PointsMaterial({ size: 13, sizeAttenuation: false, color: 0xff8c00 })));

    var box3 = new THREE.Box3().setFromBufferAttribute(positions);
    var sphere = box3.getBoundingSphere(new THREE.Sphere());
    var radius = sphere.radius > 0 ? sphere.radius : 1;
    var camera = new THREE.PerspectiveCamera(35, box.clientWidth / box.clientHeight, radius / 100, radius * 100);
    var controls = new THREE.OrbitControls(camera, renderer.domElement);
    controls.screenSpacePanning = true;
    function home() {
      var d = radius / Math.sin(THREE.Math.degToRad(35 / 2)) * 0.8;
      camera.up.set(0, 0, 1);
      camera.position.copy(sphere.center).add(new THREE.Vector3(0.6, -1, 0.55).normalize().multiplyScalar(d));
      controls.target.copy(sphere.center);
      controls.update();
    }
    home();

    function render() { renderer.render(scene, camera); }
    controls.addEventListener("change", render);
    document.getElementById("reset").addEventListener("click", function () { home(); render(); });
    window.addEventListener("resize", function () {
      camera.aspect = box.clientWidth / box.clientHeight;
      camera.updateProjectionMatrix();
      renderer.setSize(box.clientWidth, box.clientHeight);
      render();
    });

    // Node sets name node numbers: FE nodes first, else CAD nodes.
    var byNumber = {};
    cad.forEach(function (n, i) { byNumber[n[0]] = feCount + i; });
    fe.forEach(function (n, i) { byNumber[n[0]] = i; });
    document.getElementById("node-set").addEventListener("change", function (event) {
      var chosen = event.target.value === "" ? [] : data.nodeSets[Number(event.target.value)].nodes;
      var index = [];
      chosen.forEach(function (id) { if (byNumber[id] !== undefined) index.push(byNumber[id]); });
      highlight.setIndex(index);
      report.highlighted = index.length;
      render();
    });

    // A mode moves every FE node by its shape, and each CAD node with the
    // FE node it follows, by up to a tenth of the model's size.
    var amplitude = 0.1 * radius / 9999, animating = false, start = 0;
    function pose(phase) {
      var shape = report.mode >= 0 ? data.modeShapes[report.mode] : null, out = positions.array;
      var s = shape ? amplitude * Math.sin(2 * Math.PI * phase) : 0;
      for (var v = 0; v < total; ++v) {
        var f = follows[v];
        for (var d = 0; d < 3; ++d) out[3 * v + d] = base[3 * v + d] + (shape && f >= 0 ? s * shape[3 * f + d] : 0);
      }
      positions.needsUpdate = true;
      report.phase = phase;
      render();
    }
    report.pose = pose;
    function frame(time) {
      if (!animating) return;
      if (!start) start = time;
      pose(((time - start) / 1500) % 1);
      requestAnimationFrame(frame);
    }
    modeSelect.addEventListener("change", function (event) {
      report.mode = event.target.value === "" ? -1 : Number(event.target.value);
      animating = report.mode >= 0;
      start = 0;
      if (animating) requestAnimationFrame(frame);
      else pose(0);
    });
    render();
    report.ready = true;
  }

  drawMatrices();
  setupView();
})();
