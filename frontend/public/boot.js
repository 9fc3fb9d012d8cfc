/* Skin and accent before the first paint; any failure leaves the style sheet's defaults. */
(function () {
  try {
    var root = document.documentElement;
    root.setAttribute("data-mode", "dark");
    var P = {
      red: ["#ff2e2e", "#ff6a5e", "#e01818", "#a30f0f"], blue: ["#4d8bff", "#7eb0ff", "#2f6fe0", "#1a4fb8"],
      orange: ["#ff7a1a", "#ffa94d", "#e85d0c", "#b8470a"], green: ["#27e36a", "#74ff9f", "#11b84c", "#0a7d33"],
      purple: ["#9b5cff", "#c39bff", "#7a32e0", "#561ba3"], pink: ["#ff4d9d", "#ff8cbf", "#e01874", "#a30f51"],
      cyan: ["#2ad4ff", "#7ee6ff", "#11a8e0", "#0a73a3"]
    };
    var raw = localStorage.getItem("ksrn.theme");
    var c = raw ? JSON.parse(raw) : { id: "blue" };
    var s = P[c && c.id] || P.blue;
    var rgb = function (h) { return [1, 3, 5].map(function (i) { return parseInt(h.slice(i, i + 2), 16); }); };
    if (c && c.id === "custom" && /^#[0-9a-f]{6}$/i.test(c.custom || "")) {
      var mix = function (h, f) {
        return "#" + rgb(h).map(function (v) {
          var t = f > 0 ? 255 : 0;
          return ("0" + Math.floor((t - v) * Math.abs(f) + v + 0.5).toString(16)).slice(-2);
        }).join("");
      };
      s = [c.custom, mix(c.custom, 0.35), mix(c.custom, -0.18), mix(c.custom, -0.4)];
    }
    var b = rgb(s[0]);
    var st = root.style;
    st.setProperty("--orange", s[0]);
    st.setProperty("--orange-hi", s[1]);
    st.setProperty("--orange-lo", s[2]);
    st.setProperty("--orange-deep", s[3]);
    st.setProperty("--orange-glow", "rgba(" + b.join(",") + ",0.55)");
    st.setProperty("--accent-rgb", b.join(","));
  } catch (e) {}
})();
