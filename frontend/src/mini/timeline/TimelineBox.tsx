// The timeline box of the mini window: the shown folder's name, the zoom buttons and the canvas.
import { useCallback } from "react";
import { useT } from "../../shared/texts/react";
import type { MiniFolder } from "../rules/counters";
import { zoomIn, zoomOut } from "../rules/zoom";
import type { MiniPage } from "../page";

export function TimelineBox({ page, folder }: { page: MiniPage; folder: MiniFolder | undefined }) {
  const t = useT();
  const zoom = page.view.zoom;
  const attach = useCallback((el: HTMLCanvasElement | null) => page.timeline.attach(el), [page]);
  const setZoom = (seconds: number) => {
    page.view.pan = null;
    page.setZoom(seconds);
  };
  return (
    <div className="mini-tl">
      <div className="mini-tl-head">
        <b data-testid="mini-tl-name" style={{ color: folder?.color || "#4d8bff" }}>
          {folder?.name ?? ""}
        </b>
        <span className="mini-zoom">
          <button data-testid="mini-zoom-out" title={t("mini.zoomOut")} disabled={!zoom} onClick={() => setZoom(zoomOut(zoom))}>
            −
          </button>
          <span data-testid="mini-zoom-label">{zoom ? `${Math.round(zoom)}s` : t("mini.fit")}</span>
          <button data-testid="mini-zoom-in" title={t("mini.zoomIn")} onClick={() => setZoom(zoomIn(zoom))}>
            +
          </button>
        </span>
      </div>
      <canvas className="mini-cv" data-testid="mini-timeline" ref={attach} />
    </div>
  );
}
