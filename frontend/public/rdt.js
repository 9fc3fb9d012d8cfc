/* Render counter, switched on by localStorage "ksrn.rdt" = "1": a stand-in for the view library's developer hook
   that, on every commit, counts per component name the components that rendered (new, or props or state changed)
   and keeps {commits, by, last, fibers} in window.__rdt. Subtrees React reused are not walked. Any error turns it
   off silently. */
(function () {
  try {
    if (localStorage.getItem("ksrn.rdt") !== "1" || window.__REACT_DEVTOOLS_GLOBAL_HOOK__) return;
    var on = true;
    var rdt = (window.__rdt = { commits: 0, by: {}, last: {}, fibers: 0 });
    // Function, class, forward-ref, memo and simple-memo components.
    var COMPONENT = { 0: 1, 1: 1, 11: 1, 14: 1, 15: 1 };
    var nameOf = function (f) {
      var t = f.type;
      if (!t) return "?";
      if (t.type) t = t.type;
      if (t.render) t = t.render;
      return t.displayName || t.name || "anonymous";
    };
    var walk = function (fiber, last) {
      var stack = [fiber];
      while (stack.length) {
        var f = stack.pop();
        rdt.fibers++;
        var old = f.alternate;
        if (COMPONENT[f.tag] && (!old || old.memoizedProps !== f.memoizedProps || old.memoizedState !== f.memoizedState)) {
          var n = nameOf(f);
          last[n] = (last[n] || 0) + 1;
          rdt.by[n] = (rdt.by[n] || 0) + 1;
        }
        if (f.sibling) stack.push(f.sibling);
        if (f.child && !(old && old.child === f.child)) stack.push(f.child);
      }
    };
    var id = 0;
    window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
      supportsFiber: true,
      renderers: new Map(),
      inject: function (r) {
        id++;
        this.renderers.set(id, r);
        return id;
      },
      checkDCE: function () {},
      onScheduleFiberRoot: function () {},
      onCommitFiberUnmount: function () {},
      onPostCommitFiberRoot: function () {},
      onCommitFiberRoot: function (_id, root) {
        if (!on) return;
        try {
          var last = {};
          rdt.commits++;
          if (root && root.current && root.current.child) walk(root.current.child, last);
          rdt.last = last;
        } catch (e) {
          on = false;
        }
      }
    };
  } catch (e) {
    /* counter stays off */
  }
})();
