// The fixed table of address presets a new cue takes its template and colour from (Resolume's OSC address space).
export interface AddressPreset {
  id: string;
  label: string;
  template: string;
  color: string;
  hint: string;
}

export const ADDRESS_PRESETS: readonly AddressPreset[] = [
  { id: "columns", label: "Column · Connect", template: "/composition/columns/*/connect", color: "var(--orange)", hint: "Trigger a whole column" },
  { id: "clips", label: "Clip · Connect", template: "/composition/layers/*/clips/*/connect", color: "var(--neon-green)", hint: "Trigger a single clip (layer/clip index)" },
  { id: "clip_select", label: "Clip · Select", template: "/composition/layers/*/clips/*/select", color: "var(--neon-green)", hint: "Select a clip (focus, no trigger)" },
  { id: "layer_clear", label: "Layer · Clear", template: "/composition/layers/*/clear", color: "var(--neon-red)", hint: "Clear the playing clip on a layer (send 1 then 0)" },
  { id: "decks", label: "Deck · Select", template: "/composition/decks/*/select", color: "var(--neon-red)", hint: "Select a deck" },
  { id: "clip_position", label: "Clip Transport · Position", template: "/composition/layers/*/clips/*/transport/position", color: "var(--neon-blue)", hint: "Scrub clip playhead (0.0–1.0)" },
  { id: "clip_speed", label: "Clip Transport · Speed", template: "/composition/layers/*/clips/*/transport/position/behaviour/speed", color: "var(--neon-blue)", hint: "Clip playback speed (0–10×)" },
  { id: "clip_divide", label: "Clip Transport · /2", template: "/composition/layers/*/clips/*/transport/position/behaviour/dividetwo", color: "var(--neon-blue)", hint: "Halve clip speed (trigger)" },
  { id: "clip_multiply", label: "Clip Transport · ×2", template: "/composition/layers/*/clips/*/transport/position/behaviour/multiplytwo", color: "var(--neon-blue)", hint: "Double clip speed (trigger)" },
  { id: "clip_playdir", label: "Clip Transport · Direction", template: "/composition/layers/*/clips/*/transport/position/behaviour/playdirection", color: "var(--neon-blue)", hint: "Play direction (index)" },
  { id: "cue_set", label: "Clip · Set Cue Point 1", template: "/composition/layers/*/clips/*/transport/cuepoints/setparams/set1", color: "var(--neon-yellow)", hint: "Set cue point 1 at current position (trigger)" },
  { id: "cue_jump", label: "Clip · Jump Cue Point 1", template: "/composition/layers/*/clips/*/transport/cuepoints/jumpparams/jump1", color: "var(--neon-yellow)", hint: "Jump to cue point 1 (trigger)" },
  { id: "clip_opacity", label: "Clip · Video Opacity", template: "/composition/layers/*/clips/*/video/opacity", color: "var(--neon-purple)", hint: "Clip video opacity (0.0–1.0)" },
  { id: "clip_volume", label: "Clip · Audio Volume", template: "/composition/layers/*/clips/*/audio/volume", color: "var(--neon-cyan)", hint: "Clip audio volume (0.0–1.0)" },
  { id: "clip_pan", label: "Clip · Audio Pan", template: "/composition/layers/*/clips/*/audio/pan", color: "var(--neon-cyan)", hint: "Clip audio pan (0.0–1.0, center 0.5)" },
  { id: "clip_blend", label: "Clip · Blend Mode", template: "/composition/layers/*/clips/*/video/mixer/blendmode", color: "var(--neon-pink)", hint: "Clip blend mode (Int index 0–50, or name)" },
  { id: "clip_width", label: "Clip · Video Width", template: "/composition/layers/*/clips/*/video/width", color: "var(--neon-purple)", hint: "Clip width (px, 0–16384)" },
  { id: "clip_height", label: "Clip · Video Height", template: "/composition/layers/*/clips/*/video/height", color: "var(--neon-purple)", hint: "Clip height (px, 0–16384)" },
  { id: "clip_pos_x", label: "Clip Transform · Position X", template: "/composition/layers/*/clips/*/video/effects/transform/positionx", color: "var(--orange)", hint: "Clip transform X (-16384–16384 px)" },
  { id: "clip_pos_y", label: "Clip Transform · Position Y", template: "/composition/layers/*/clips/*/video/effects/transform/positiony", color: "var(--orange)", hint: "Clip transform Y (-16384–16384 px)" },
  { id: "clip_scale", label: "Clip Transform · Scale", template: "/composition/layers/*/clips/*/video/effects/transform/scale", color: "var(--orange)", hint: "Clip transform scale (0–10, 1.0 = 100%)" },
  { id: "clip_rotate", label: "Clip Transform · Rotation", template: "/composition/layers/*/clips/*/video/effects/transform/rotationz", color: "var(--orange)", hint: "Clip transform rotation (0–360°)" },
  { id: "clip_scale_w", label: "Clip Transform · Scale W", template: "/composition/layers/*/clips/*/video/effects/transform/scalew", color: "var(--orange)", hint: "Clip transform width scale (0–1000%)" },
  { id: "clip_scale_h", label: "Clip Transform · Scale H", template: "/composition/layers/*/clips/*/video/effects/transform/scaleh", color: "var(--orange)", hint: "Clip transform height scale (0–1000%)" },
  { id: "clip_anchor_x", label: "Clip Transform · Anchor X", template: "/composition/layers/*/clips/*/video/effects/transform/anchorx", color: "var(--orange)", hint: "Clip transform anchor X" },
  { id: "clip_anchor_y", label: "Clip Transform · Anchor Y", template: "/composition/layers/*/clips/*/video/effects/transform/anchory", color: "var(--orange)", hint: "Clip transform anchor Y" },
  { id: "layer_opacity", label: "Layer · Video Opacity", template: "/composition/layers/*/video/opacity", color: "var(--neon-purple)", hint: "Layer video opacity (0.0–1.0)" },
  { id: "layer_master", label: "Layer · Master", template: "/composition/layers/*/master", color: "var(--neon-purple)", hint: "Layer master (0.0–1.0)" },
  { id: "layer_speed", label: "Layer · Speed", template: "/composition/layers/*/speed", color: "var(--neon-blue)", hint: "Layer speed (0–10×)" },
  { id: "layer_bypass", label: "Layer · Bypass", template: "/composition/layers/*/bypassed", color: "var(--neon-red)", hint: "Layer bypass toggle (0/1)" },
  { id: "layer_solo", label: "Layer · Solo", template: "/composition/layers/*/solo", color: "var(--neon-yellow)", hint: "Layer solo toggle (0/1)" },
  { id: "transition_time", label: "Layer · Transition Time", template: "/composition/layers/*/transition/duration", color: "var(--neon-blue)", hint: "Layer transition duration (0–10 s)" },
  { id: "layer_blend", label: "Layer · Blend Mode", template: "/composition/layers/*/video/mixer/blendmode", color: "var(--neon-pink)", hint: "Layer blend mode (Int index 0–50, or name)" },
  { id: "group_master", label: "Group · Master", template: "/composition/groups/*/master", color: "var(--neon-cyan)", hint: "Group master (0.0–1.0)" },
  { id: "group_opacity", label: "Group · Video Opacity", template: "/composition/groups/*/video/opacity", color: "var(--neon-cyan)", hint: "Group video opacity (0.0–1.0)" },
  { id: "group_speed", label: "Group · Speed", template: "/composition/groups/*/speed", color: "var(--neon-cyan)", hint: "Group speed (0–10×)" },
  { id: "group_bypass", label: "Group · Bypass", template: "/composition/groups/*/bypassed", color: "var(--neon-red)", hint: "Group bypass toggle (0/1)" },
  { id: "group_blend", label: "Group · Blend Mode", template: "/composition/groups/*/video/mixer/blendmode", color: "var(--neon-pink)", hint: "Group blend mode (Int index 0–50, or name)" },
  { id: "group_volume", label: "Group · Audio Volume", template: "/composition/groups/*/audio/volume", color: "var(--neon-cyan)", hint: "Group audio volume (0.0–1.0, range -192–0 dB)" },
  { id: "fx_bypass", label: "Effect · Bypass", template: "/composition/layers/*/clips/*/video/effects/*/bypassed", color: "var(--neon-red)", hint: "Bypass an effect (0/1) — replace * with effect name" },
  { id: "fx_opacity", label: "Effect · Opacity", template: "/composition/layers/*/clips/*/video/effects/*/opacity", color: "var(--neon-purple)", hint: "Effect opacity (0.0–1.0)" },
  { id: "fx_param", label: "Effect · Parameter", template: "/composition/layers/*/clips/*/video/effects/*/*", color: "var(--neon-pink)", hint: "Any effect parameter: /…/effects/<effectname>/<paramname>" },
  { id: "master", label: "Composition · Master", template: "/composition/master", color: "var(--neon-yellow)", hint: "Composition master opacity" },
  { id: "master_speed", label: "Composition · Speed", template: "/composition/speed", color: "var(--neon-pink)", hint: "Composition master speed (0–10×)" },
  { id: "comp_opacity", label: "Composition · Video Opacity", template: "/composition/video/opacity", color: "var(--neon-yellow)", hint: "Composition video opacity (0.0–1.0)" },
  { id: "comp_volume", label: "Composition · Audio Volume", template: "/composition/audio/volume", color: "var(--neon-yellow)", hint: "Composition audio volume (0.0–1.0)" },
  { id: "tempo", label: "Composition · Tempo (BPM)", template: "/composition/tempocontroller/tempo", color: "var(--neon-yellow)", hint: "Tempo in BPM (Resolume takes it as 0–1 of 20–500 BPM; the app converts)" },
  { id: "tempo_resync", label: "Composition · Resync", template: "/composition/tempocontroller/resync", color: "var(--neon-yellow)", hint: "Resync tempo (trigger)" },
  { id: "tempo_tap", label: "Composition · Tempo Tap", template: "/composition/tempocontroller/tempotap", color: "var(--neon-yellow)", hint: "Tap tempo (trigger)" },
  { id: "crossfader_behaviour", label: "CrossFader · Behaviour", template: "/composition/crossfader/behaviour", color: "var(--neon-pink)", hint: "Crossfader behaviour (Int index)" },
  { id: "connect_next", label: "Composition · Connect Next Column", template: "/composition/connectnextcolumn", color: "var(--orange)", hint: "Advance to next column (trigger)" },
  { id: "connect_prev", label: "Composition · Connect Prev Column", template: "/composition/connectprevcolumn", color: "var(--orange)", hint: "Go to previous column (trigger)" },
  { id: "disconnect_all", label: "Composition · Disconnect All", template: "/composition/disconnectall", color: "var(--neon-red)", hint: "Clear all layers (trigger)" },
  { id: "crossfader", label: "Composition · CrossFader Phase", template: "/composition/crossfader/phase", color: "var(--neon-pink)", hint: "Crossfader phase (0.0–1.0)" },
  { id: "sel_clip", label: "Selected Clip · Connect", template: "/composition/selectedclip/connect", color: "var(--neon-green)", hint: "Trigger the selected clip" },
  { id: "sel_clip_opacity", label: "Selected Clip · Opacity", template: "/composition/selectedclip/video/opacity", color: "var(--neon-purple)", hint: "Selected clip opacity" },
  { id: "sel_layer", label: "Selected Layer · Opacity", template: "/composition/selectedlayer/video/opacity", color: "var(--neon-purple)", hint: "Selected layer opacity" },
  { id: "sel_layer_nextclip", label: "Selected Layer · Connect Next Clip", template: "/composition/selectedlayer/connectnextclip", color: "var(--orange)", hint: "Next clip on selected layer (trigger)" },
  { id: "sel_column", label: "Selected Column · Connect", template: "/composition/selectedcolumn/connect", color: "var(--orange)", hint: "Trigger the selected column" },
  { id: "custom", label: "Custom", template: "/composition/layers/1/clips/1/connect", color: "var(--orange)", hint: "Type any OSC address manually" },
];

// An id that is missing or unknown answers the first row.
export function presetById(id: unknown): AddressPreset {
  return ADDRESS_PRESETS.find((p) => p.id === id) ?? ADDRESS_PRESETS[0]!;
}
