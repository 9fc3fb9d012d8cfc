export { devMatch, devNormName } from "./devName";
export { mapSpec, type MapEntry, type MapKind, type MapTarget } from "./mapSpec";
export { buildMapIndex, mapKeyOf, mapTargets, resolumeListensTo, subKey, type DevTarget, type MapIndex, type MapTargets } from "./mapIndex";
export { currentMap, onCurrentMap, setCurrentMap } from "./currentMap";
export { paramLabel } from "./paramLabel";
