// The remote page served to phones and tablets: one document with its style and script inline, so it
// needs nothing from the network but this program (its fonts come from /font/). The same document with
// <body class="review"> is the view-only review page.
#include "remote/remote_assets.h"

namespace ksrn {

// The page's script runs three loops: one polls /clock 200 ms after the last good answer, one
// polls /state after 500 ms, and one draws per animation frame from what both left behind. Between
// clock samples the frame is estimated locally. Half the round trip is added while running: frame
// 900 at 30 fps, answered in 100 ms, counts as 901.5. An error above half a second of frames
// jumps; a smaller one is corrected by 18 percent, if the trip took under 300 ms. A 403 locks the
// page until a later poll succeeds.
std::string_view remote_page() {
  static constexpr std::string_view kPage = R"KSRNPAGE(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width,initial-scale=1,maximum-scale=1,user-scalable=no,viewport-fit=cover">
<meta name="apple-mobile-web-app-capable" content="yes">
<title>Kestrune Remote</title>
<style>
@font-face{font-family:Montserrat;font-style:normal;font-weight:100 900;font-display:swap;src:url(/font/montserrat-vietnamese.woff2) format("woff2");unicode-range:U+0102-0103,U+0110-0111,U+0128-0129,U+0168-0169,U+01A0-01A1,U+01AF-01B0,U+0300-0301,U+0303-0304,U+0308-0309,U+0323,U+0329,U+1EA0-1EF9,U+20AB}
@font-face{font-family:Montserrat;font-style:normal;font-weight:100 900;font-display:swap;src:url(/font/montserrat-latin-ext.woff2) format("woff2");unicode-range:U+0100-02BA,U+02BD-02C5,U+02C7-02CC,U+02CE-02D7,U+02DD-02FF,U+0304,U+0308,U+0329,U+1D00-1DBF,U+1E00-1E9F,U+1EF2-1EFF,U+2020,U+20A0-20AB,U+20AD-20C0,U+2113,U+2C60-2C7F,U+A720-A7FF}
@font-face{font-family:Montserrat;font-style:normal;font-weight:100 900;font-display:swap;src:url(/font/montserrat-latin.woff2) format("woff2");unicode-range:U+0000-00FF,U+0131,U+0152-0153,U+02BB-02BC,U+02C6,U+02DA,U+02DC,U+0304,U+0308,U+0329,U+2000-206F,U+20AC,U+2122,U+2191,U+2193,U+2212,U+2215,U+FEFF,U+FFFD}
:root{--ac:#4d8bff;--acr:77,139,255;--bg:#07090d;--panel:#10141c;--line:#1f2632;--fg:#e8ecf3;--mut:#7d8797;--ok:#3dffa0;--warn:#ffb03d;--red:#ff3d5a}
*{box-sizing:border-box;-webkit-tap-highlight-color:transparent}
html{font-size:clamp(13px,2.7vw,20px)}
body{margin:0;min-height:100vh;background:var(--bg);color:var(--fg);font-family:Montserrat,system-ui,sans-serif;user-select:none;-webkit-user-select:none;touch-action:manipulation;overflow-x:hidden}
.top{display:flex;align-items:center;gap:.8rem;padding:.7rem 1rem;border-bottom:1px solid var(--line);background:var(--panel);position:sticky;top:0;z-index:2}
.brand{font-weight:800;letter-spacing:.12em;font-size:.8rem;padding:.25rem .5rem;border:2px solid var(--ac);border-radius:.4rem}
#tc{flex:1;text-align:center;font-variant-numeric:tabular-nums;font-weight:700;font-size:2.1rem;letter-spacing:.04em}
#dot{width:.7rem;height:.7rem;border-radius:50%;background:var(--ok)}
#dot.off{background:#555}
#ltcb{display:none;font-size:.7rem;font-weight:700;padding:.2rem .45rem;border-radius:.3rem;background:var(--ok);color:#000}
#ltcb.lost{background:var(--warn)}
body.ltcmode #ltcb{display:inline-block}
.meters{display:grid;grid-template-columns:1fr 1fr;gap:.6rem;padding:.7rem 1rem}
.meter{background:var(--panel);border:1px solid var(--line);border-radius:.6rem;padding:.5rem .7rem}
.meter .k{font-size:.65rem;color:var(--mut);font-weight:700;letter-spacing:.1em}
.meter .v{font-size:1.3rem;font-weight:700;font-variant-numeric:tabular-nums}
.meter .n{font-size:.75rem;color:var(--mut);white-space:nowrap;overflow:hidden;text-overflow:ellipsis}
.transport{display:grid;grid-template-columns:repeat(3,1fr);gap:.6rem;padding:0 1rem .7rem}
.transport button,.views button,.zoom button{font:inherit;font-weight:700;color:var(--fg);background:var(--panel);border:1px solid var(--line);border-radius:.6rem;padding:.8rem 0}
.transport button.on{background:var(--ac);border-color:var(--ac);color:#fff}
body.ltcmode .transport{opacity:.35;pointer-events:none}
body.ltcmode .fplay{display:none}
body.review .transport,body.review .fplay,body.review .tag{display:none}
#ltchint{display:none;padding:0 1rem .6rem;color:var(--warn);font-size:.8rem}
body.ltcmode:not(.review) #ltchint{display:block}
.views{display:flex;gap:.5rem;padding:0 1rem .6rem}
.views button{flex:1;padding:.45rem 0;font-size:.75rem}
.views button.on{border-color:var(--ac);color:var(--ac)}
#list{padding:0 1rem 1rem}
.empty{color:var(--mut);padding:1.5rem 0;text-align:center}
.folder{background:var(--panel);border:1px solid var(--line);border-radius:.7rem;margin-bottom:.7rem;overflow:hidden}
.folder.playing{border-color:var(--ok)}
.folder.selected{border-color:var(--ac)}
.fhead{display:flex;align-items:center;gap:.6rem;padding:.6rem .7rem}
.chev{width:1.6rem;text-align:center;color:var(--mut)}
.fname{flex:1;min-width:0}
.fname b{display:block;white-space:nowrap;overflow:hidden;text-overflow:ellipsis}
.fname small{color:var(--mut);font-size:.7rem}
.tag{font-size:.6rem;font-weight:700;letter-spacing:.08em;color:var(--mut)}
.folder.playing .tag{color:var(--ok)}
.folder.selected .tag{color:var(--ac)}
.fplay{font:inherit;width:2.4rem;height:2.4rem;border-radius:50%;border:1px solid var(--line);background:#161c27;color:var(--fg)}
.bar{position:relative;height:2.2rem;margin:0 .7rem;background:#0b0f16;border-radius:.4rem;overflow:hidden}
.bar canvas{position:absolute;left:0;top:0;width:100%;height:100%;display:block}
.ph{position:absolute;top:0;bottom:0;width:2px;background:var(--red);display:none}
.ticks{display:flex;justify-content:space-between;font-size:.6rem;color:var(--mut);padding:.15rem .7rem .5rem}
.cues{border-top:1px solid var(--line);position:relative;overflow-anchor:none}
.cue{display:grid;grid-template-columns:.6rem 1fr auto auto;gap:.5rem;align-items:center;padding:0 .7rem;position:absolute;left:0;right:0;height:1.8rem;font-size:.8rem}
.sw{width:.6rem;height:.6rem;border-radius:.15rem}
.cn{white-space:nowrap;overflow:hidden;text-overflow:ellipsis}
.cd,.cs{font-variant-numeric:tabular-nums;color:var(--mut);font-size:.72rem}
.cd{color:var(--fg)}
.cb{position:absolute;left:0;bottom:0;height:2px;width:0}
.cue.imm .cd{color:var(--warn)}
.cue.passed{opacity:.55}
#tl{display:none;padding:0 1rem 1rem}
.tlhead{display:flex;align-items:center;gap:.5rem;margin-bottom:.4rem}
.tlhead b{flex:1;white-space:nowrap;overflow:hidden;text-overflow:ellipsis}
.zoom button{padding:.3rem .8rem}
#zl{min-width:3rem;text-align:center;font-size:.8rem;color:var(--mut)}
#cv{width:100%;height:52vh;display:block;background:#0b0f16;border-radius:.6rem;touch-action:none}
body.tlview #tl{display:block}
body.tlview #list,body.tlview #hint{display:none}
#hint{padding:0 1rem 1.2rem;color:var(--mut);font-size:.72rem}
body.ltcmode #hint{display:none}
#needkey{display:none;margin:.7rem 1rem 0;padding:1rem;text-align:center;color:var(--warn);border:1px solid var(--warn);border-radius:.6rem}
body.nokey #needkey{display:block}
#needkey.ask{animation:ask .6s ease-out}
@keyframes ask{from{background:rgba(255,176,61,.35)}to{background:transparent}}
body.nokey .transport button,body.nokey .fplay,body.nokey .fhead,body.nokey .bar{opacity:.35;pointer-events:none}
body.nokey #dot{background:#555}
body.nokey .views,body.nokey #list,body.nokey #tl,body.nokey #hint{display:none}
body.review #hint{display:none}
#offline{display:none;padding:.6rem 1rem;text-align:center;font-weight:700;background:#2a2f3a;color:var(--fg)}
body.offline #offline{display:block}
body.offline .meters,body.offline .transport,body.offline .views,body.offline #list,body.offline #tl,body.offline #hint{opacity:.35}
body.offline #tc{color:var(--mut)}
</style></head>
<body>
<div class="top"><span class="brand">KESTRUNE</span><span id="tc">--:--:--:--</span><span id="dot"></span><span id="ltcb">LTC</span></div>
<div id="offline" data-k="waiting">Waiting for Kestrune…</div>
<div class="meters">
<div class="meter"><div class="k" data-k="nextCue">NEXT CUE</div><div class="v" id="nv">--:--:--:--</div><div class="n" id="nn"></div></div>
<div class="meter"><div class="k" data-k="remaining">REMAINING</div><div class="v" id="rv">--:--:--:--</div><div class="n" id="rn"></div></div>
</div>
<div id="needkey" data-k="needKey">Scan the code in Kestrune's web remote panel to use this remote.</div>
<div class="transport"><button id="bplay" data-k="play">PLAY</button><button id="bpause" data-k="pause">PAUSE</button><button id="bstop" data-k="stop">STOP</button></div>
<div id="ltchint" data-k="ltcHint">Following LTC timecode — play / pause / stop come from the timecode source</div>
<div class="views"><button id="vlist" data-k="viewList">LIST</button><button id="vtl" data-k="viewTimeline">TIMELINE</button></div>
<div id="list"><div class="empty" data-k="waiting">Waiting for Kestrune…</div></div>
<div id="tl"><div class="tlhead"><b id="tlname"></b><span class="zoom"><button id="zout">−</button></span><span id="zl">20s</span><span class="zoom"><button id="zin">+</button></span></div><canvas id="cv"></canvas></div>
<div id="hint" data-k="hint">Cue clips are view-only here · tap a folder to select · tap its timeline to jump · PLAY runs the selected folder</div>
<script>
(function(){
"use strict";
var T={pageTitle:"Kestrune Remote",nextCue:"NEXT CUE",noUpcomingCue:"no upcoming cue",remaining:"REMAINING",play:"PLAY",pause:"PAUSE",stop:"STOP",waiting:"Waiting for Kestrune\u2026",hint:"Cue clips are view-only here \u00b7 tap a folder to select \u00b7 tap its timeline to jump \u00b7 PLAY runs the selected folder",noFolders:"No folders yet \u2014 add cues in Kestrune",toggleCues:"Show / hide cues",offset:"OFFSET",tapToSelect:"TAP TO SELECT",paused:"PAUSED",playing:"PLAYING",selected:"SELECTED",ltcHint:"Following LTC timecode \u2014 play / pause / stop come from the timecode source",ltcLost:"LTC \u2014 no signal",viewList:"LIST",viewTimeline:"TIMELINE",needKey:"Scan the code in Kestrune's web remote panel to use this remote."};
var ZOOMS=[5,10,20,40,80,160,320];
var body=document.body,$=function(id){return document.getElementById(id);};
var review=body.classList.contains("review");
function lsGet(k){try{return localStorage.getItem(k);}catch(e){return null;}}
function lsSet(k,v){try{localStorage.setItem(k,v);}catch(e){}}
// A page without a valid key cannot read the state and its texts, so it carries its key request in every language:
// the language of the last state it read (kept on the device), else the browser's preferred one, else English.
var NEEDKEY={"en":"Scan the code in Kestrune's web remote panel to use this remote.","vi":"Hãy quét mã trong bảng Điều khiển web của Kestrune để dùng điều khiển từ xa này.","ja":"このリモートを使うには、Kestrune の Web リモート パネルのコードをスキャンしてください。","ko":"이 리모트를 사용하려면 Kestrune의 웹 리모트 패널에 있는 코드를 스캔하세요.","zh-CN":"请扫描 Kestrune 网页遥控面板中的二维码以使用此遥控器。","zh-TW":"請掃描 Kestrune 網頁遙控面板中的 QR 碼以使用此遙控器。","de":"Scanne den Code im Web-Remote-Bereich von Kestrune, um diese Fernbedienung zu nutzen.","fr":"Scannez le code du panneau Télécommande web de Kestrune pour utiliser cette télécommande.","es":"Escanea el código del panel del control remoto web de Kestrune para usar este control remoto.","it":"Inquadra il codice nel pannello Telecomando web di Kestrune per usare questo telecomando.","pt":"Escaneie o código no painel do controle remoto web do Kestrune para usar este controle remoto."};
function hasLang(c){return typeof c==="string"&&Object.prototype.hasOwnProperty.call(NEEDKEY,c);}
function preferredLang(){var p=navigator.languages&&navigator.languages.length?navigator.languages:[navigator.language||"en"];
for(var i=0;i<p.length;i++){var e=String(p[i]).toLowerCase();if(e.indexOf("zh")===0)return /tw|hk|mo|hant/.test(e)?"zh-TW":"zh-CN";var c=e.split(/[-_]/)[0];if(hasLang(c))return c;}return "en";}
function setNeedKeyLang(c){T.needKey=NEEDKEY[c];var n=$("needkey");n.lang=c;n.textContent=NEEDKEY[c];}
var keptLang=lsGet("ksrn.remote.lang");
setNeedKeyLang(hasLang(keptLang)?keptLang:preferredLang());
// The access key arrives in the address ("#k=...") from the panel's code and is kept on the device.
var key=(function(){var m=/[#&]k=([^&]+)/.exec(location.hash||"");var k=m?decodeURIComponent(m[1]):lsGet("ksrn.remote.key");if(m){lsSet("ksrn.remote.key",k);try{history.replaceState(null,"",location.pathname);}catch(e){}}return k||"";})();
function withKey(p){return p+(p.indexOf("?")<0?"?":"&")+"k="+encodeURIComponent(key);}
var anchorF=0,anchorT=0,fps=30,running=false,haveSync=false;
var src="clock",ltcOff=null,ltcFolder=null,drop=false;
var app={},appKey=null,txKey=null,stateText=null,lists=[],builtRate=0;
// Without a valid key the page shows no show time and offers no taps: every tap points at the key notice.
var locked=false;
function setLocked(on){locked=on;body.classList.toggle("nokey",on);["bplay","bpause","bstop"].forEach(function(id){$(id).disabled=on;});}
function askKey(){var n=$("needkey");n.classList.remove("ask");void n.offsetWidth;n.classList.add("ask");try{n.scrollIntoView({block:"nearest"});}catch(e){}}
document.addEventListener("pointerdown",function(){if(locked)askKey();},true);
var view=lsGet("ksrn.remote.view")==="tl"?"tl":"list";
var zi=(function(){var z=lsGet("ksrn.remote.zoom");return /^[0-6]$/.test(z||"")?+z:2;})();
var collapsed=(function(){try{var c=JSON.parse(lsGet("ksrn.remote.collapsed")||"{}");return c&&typeof c==="object"?c:{};}catch(e){return {};}})();
var pan=null,panAt=0,drag=null;
function now(){return performance.now();}
function est(){return running?anchorF+(now()-anchorT)/1000*fps:anchorF;}
function p2(n){return n<10?"0"+n:""+n;}
function fmt(f){f=Math.max(0,Math.round(f));var r=Math.max(1,Math.round(fps)),s=Math.floor(f/r);return p2(Math.floor(s/3600))+":"+p2(Math.floor(s/60)%60)+":"+p2(s%60)+":"+p2(f-s*r);}
function mmss(f){var s=Math.floor(Math.max(0,f)/Math.max(1,Math.round(fps)));return Math.floor(s/60)+":"+p2(s%60);}
function hms(s){s=Math.max(0,Math.floor(s));return p2(Math.floor(s/3600))+":"+p2(Math.floor(s/60)%60)+":"+p2(s%60);}
// Commands go out one at a time: two taps in quick succession ("folder", then "play") would otherwise race on
// separate connections and could be carried out the other way round. A request that hangs holds the rest back
// for at most 1.5 s.
var sending=Promise.resolve();
function send(cmd){if(!key||locked)return;var url=withKey("/cmd?action="+encodeURIComponent(cmd));sending=sending.then(function(){
return Promise.race([fetch(url,{cache:"no-store",keepalive:true}),new Promise(function(r){setTimeout(r,1500);})]);}).catch(function(){});}
function tap(el,fn){el.addEventListener("pointerdown",function(e){e.stopPropagation();e.preventDefault();fn(e);});}
function el(tag,cls,text){var e=document.createElement(tag);if(cls)e.className=cls;if(text!=null)e.textContent=text;return e;}
function applyTexts(){document.title=T.pageTitle;var ks=document.querySelectorAll("[data-k]");for(var i=0;i<ks.length;i++){var k=ks[i].getAttribute("data-k");if(T[k]!=null)ks[i].textContent=T[k];}}
// Clock: a local estimate between samples, corrected softly so the numbers run smoothly on slow Wi-Fi.
function pollClock(){var t0=now();fetch(withKey("/clock"),{cache:"no-store"}).then(function(r){if(r.status===403)throw 1;if(!r.ok)throw 0;return r.json();}).then(function(c){
 var t1=now(),rtt=t1-t0,fr=typeof c.frame==="number"?c.frame:0,f=+c.fps||30,run=c.running===true;
 src=c.src==="ltc"?"ltc":"clock";ltcOff=typeof c.off==="number"?c.off:null;ltcFolder=c.folder!=null?c.folder:null;drop=c.drop===true;
 var sample=run?fr+(rtt/2)/1000*f:fr;
 if(!haveSync||run!==running||f!==fps||!run){anchorF=sample;anchorT=t1;running=run;fps=f;haveSync=true;}
 // The list writes its frames at the clock's rate: a list built at another (before the first sample, or before
 // the rate changed) is written again.
 if(appKey!==null&&Math.max(1,Math.round(fps))!==builtRate)build();
 else{var e=est(),err=sample-e;if(Math.abs(err)>fps*0.5){anchorF=sample;anchorT=t1;}else if(rtt<300){anchorF=e+err*0.18;anchorT=t1;}else{anchorF=e;anchorT=t1;}}
 $("dot").className="";body.classList.remove("offline");setLocked(false);setTimeout(pollClock,200);
}).catch(function(e){haveSync=false;if(e===1){setLocked(true);anchorT=0;body.classList.remove("offline");setTimeout(pollClock,2000);return;}
 $("dot").className="off";body.classList.add("offline");setTimeout(pollClock,800);});}
function changeKey(a){return JSON.stringify(a.folders||[],function(k,v){return k==="ph"?undefined:v;})+"|"+a.fps+"|"+a.off+"|"+(a.playing||"");}
// An answer with the same text as the last one changes nothing and is not read again: a large show's state is
// close to a megabyte of JSON, which the phone would otherwise parse and compare twice a second.
function pollState(){if(!key){setLocked(true);return;}fetch(withKey("/state"),{cache:"no-cache"}).then(function(r){if(r.status===403){setLocked(true);throw 1;}if(!r.ok)throw 0;return r.text();}).then(function(t){
 setLocked(false);if(t===stateText){setTimeout(pollState,500);return;}var s=JSON.parse(t);var a=(s&&s.app&&typeof s.app==="object")?s.app:{};
 if(a.accent&&a.accentRgb){document.documentElement.style.setProperty("--ac",a.accent);document.documentElement.style.setProperty("--acr",a.accentRgb);}
 if(hasLang(a.lang)&&a.lang!==keptLang){keptLang=a.lang;lsSet("ksrn.remote.lang",keptLang);setNeedKeyLang(keptLang);}
 var tch=false;if(a.i18n&&typeof a.i18n==="object"){var tk=JSON.stringify(a.i18n);if(tk!==txKey){txKey=tk;for(var k in a.i18n){if(typeof a.i18n[k]==="string"&&a.i18n[k]!=="")T[k]=a.i18n[k];}if(a.lang)document.documentElement.lang=a.lang;applyTexts();tch=true;}}
 var ck=changeKey(a);app=a;if(ck!==appKey||tch){appKey=ck;build();}
 stateText=t;setTimeout(pollState,500);
}).catch(function(e){setTimeout(pollState,e===1?5000:1200);});}
function folders(){return Array.isArray(app.folders)?app.folders:[];}
// The main window also reads LTC on its own page when the program cannot (a channel its input lacks): the clock
// then runs as a plain clock, and only the pushed state says that the transport follows the timecode.
function ltcMode(){return src==="ltc"||(!!app.ltc&&app.ltc.on===true);}
function playingId(){return ltcMode()&&ltcFolder!=null?ltcFolder:(app.playing!=null?app.playing:null);}
function shownFolder(){var p=playingId(),id=(running&&p!=null)?p:(app.active!=null?app.active:null);var fs=folders();for(var i=0;i<fs.length;i++)if(fs[i].id===id)return fs[i];return null;}
function clipsOf(f){return Array.isArray(f.clips)?f.clips:[];}
function lengthOf(f){var m=0,cs=clipsOf(f);for(var i=0;i<cs.length;i++)m=Math.max(m,(+cs[i].start||0)+(+cs[i].dur||0));return m;}
function rem(){if(!remPx)remPx=parseFloat(getComputedStyle(document.documentElement).fontSize)||16;return remPx;}
// A folder's clips are drawn on one surface, at its device size: as elements, thousands of translucent blocks cost
// the phone a layer each to lay out and composite on every frame. Drawn again whenever the surface's size changes.
function drawBar(cv){var c=cv._bar,dpr=window.devicePixelRatio||1,w=Math.round(cv.clientWidth*dpr),h=Math.round(cv.clientHeight*dpr);if(w<1||h<1)return;
 cv.width=w;cv.height=h;var g=cv.getContext("2d"),rad=Math.min(h/2,rem()*0.2*dpr);g.globalAlpha=0.85;
 c.clips.forEach(function(k){var x=(+k.start||0)/c.len*w,bw=Math.max(0.006*w,(+k.dur||0)/c.len*w),col=k.color||"#3dffa0",wave=k.music&&typeof k.pk==="string"&&k.pk;
  // A colour the canvas cannot read leaves the one set before it: the default green.
  g.beginPath();if(g.roundRect)g.roundRect(x,0,bw,h,rad);else g.rect(x,0,bw,h);g.fillStyle="#3dffa0";g.fillStyle=wave?"#10151e":col;g.fill();if(!wave)return;
  // The song's waveform: one line per peak digit in a box 32 units high, reaching the digit's value above and below the middle.
  var n=k.pk.length,sx=bw/n,sy=h/32;g.beginPath();for(var i=0;i<n;i++){var v=Math.max(0.7,parseInt(k.pk[i],16)||0);g.moveTo(x+(i+0.5)*sx,(16-v)*sy);g.lineTo(x+(i+0.5)*sx,(16+v)*sy);}
  g.strokeStyle="#3dffa0";g.strokeStyle=col;g.lineWidth=0.6*sx;g.stroke();});}
var barSizes=window.ResizeObserver?new ResizeObserver(function(es){es.forEach(function(e){drawBar(e.target);});}):null;
function build(){var list=$("list");list.textContent="";lists=[];if(barSizes)barSizes.disconnect();builtRate=Math.max(1,Math.round(fps));var fs=folders().slice();
 if(!fs.length){list.appendChild(el("div","empty",T.noFolders));return;}
 if(review){var p=playingId();fs.sort(function(a,b){return (b.id===p)-(a.id===p);});}
 fs.forEach(function(f){var box=el("div","folder");box._id=f.id;var head=el("div","fhead");
  var chev=el("span","chev",collapsed[f.id]?"\u25b8":"\u25be");chev.title=T.toggleCues;tap(chev,function(){collapsed[f.id]=!collapsed[f.id];lsSet("ksrn.remote.collapsed",JSON.stringify(collapsed));build();});
  var nm=el("div","fname");nm.appendChild(el("b",null,f.name!=null?String(f.name):""));if(+f.offset)nm.appendChild(el("small",null,T.offset+" "+fmt(+f.offset)));
  var tag=el("span","tag",T.tapToSelect);var pl=el("button","fplay","\u25b6");tap(pl,function(){if(!review&&!ltcMode())send("folder:"+f.id);});
  head.appendChild(chev);head.appendChild(nm);head.appendChild(tag);head.appendChild(pl);
  tap(head,function(){if(!review)send("sel:"+f.id);});box.appendChild(head);
  var len=Math.max(1,lengthOf(f)),bar=el("div","bar"),cv=el("canvas");cv._bar={clips:clipsOf(f),len:len};bar.appendChild(cv);if(barSizes)barSizes.observe(cv);
  var ph=el("div","ph");bar.appendChild(ph);
  tap(bar,function(e){if(review||ltcMode())return;var r=bar.getBoundingClientRect();send("jump:"+f.id+":"+Math.max(0,Math.round((e.clientX-r.left)/r.width*len)));});
  box.appendChild(bar);var tk=el("div","ticks");tk.appendChild(el("span",null,"0:00"));tk.appendChild(el("span",null,mmss(len)));box.appendChild(tk);
  box._tag=tag;box._ph=ph;box._len=len;
  if(!collapsed[f.id]&&Array.isArray(f.cues)&&f.cues.length){var cl=el("div","cues");box.appendChild(cl);lists.push({f:f.id,cues:f.cues,box:cl,n:-1,rows:[]});}
  list.appendChild(box);if(!barSizes)drawBar(cv);});
 placeRows(est());}
// A folder's cue rows are written only near the screen: a show of thousands of cues would otherwise give the phone
// tens of thousands of elements to lay out on every frame, and its clock and state polls would starve behind them.
// Every row is ROW_REM high, so the list's height and each row's place follow from its position alone.
var ROW_REM=1.8,ROW_MARGIN=24,remPx=0;
function cueRow(q,i){var row=el("div","cue"),sw=el("span","sw");sw.style.background=q.color||"#888";
 var cd=el("span","cd",""),cb=el("span","cb");cb.style.background=q.color||"#888";row.appendChild(sw);row.appendChild(el("span","cn",q.name!=null?String(q.name):""));row.appendChild(cd);
 row.appendChild(el("span","cs",typeof q.start==="number"?fmt(q.start):""));row.appendChild(cb);return {i:i,p:-1,row:row,cd:cd,cb:cb};}
function cueEnd(q,fr){var s=q.start,e=typeof q.end==="number"?q.end:((+q.dur>0)?s+ +q.dur:s+fr*4);if(!(e>s))e=s+((+q.dur>0)?+q.dur:fr*4);return e;}
// The rows a list shows: while running, the shown folder's cues that have ended are left out. The choice holds
// until the earliest end among the rows kept passes, or the playhead goes back.
function shownCues(L,sf,f,fr){if(!running||!sf||L.f!==sf.id)return null;var c=L.kept;if(c&&c.fr===fr&&f>=c.from&&f<=c.until)return c.v;
 var v=[],cs=L.cues,until=Infinity;for(var i=0;i<cs.length;i++){var q=cs[i];if(typeof q.start!=="number"){v.push(i);continue;}var e=cueEnd(q,fr);if(!(f>e)){v.push(i);until=Math.min(until,e);}}
 L.kept={fr:fr,from:f,until:until,v:v};return v;}
// The lists' places are read before anything is written, and a list that grows or shrinks moves the ones below it
// by as much, so the page is laid out once per frame, not once more for the reading.
function placeRows(f){var sf=shownFolder(),fr=Math.max(1,Math.round(fps)),rp=rem()*ROW_REM,vh=window.innerHeight,shift=0;
 var tops=lists.map(function(L){return L.box.getBoundingClientRect().top;});
 lists.forEach(function(L,k){var v=shownCues(L,sf,f,fr),n=v?v.length:L.cues.length,top=tops[k]+shift;
  if(n!==L.n){shift+=(n-Math.max(0,L.n))*rp;L.n=n;L.box.style.height="calc("+(n*ROW_REM)+"rem + 1px)";}
  var p0=Math.max(0,Math.floor(-top/rp)-ROW_MARGIN),p1=Math.max(p0,Math.min(n,Math.ceil((vh-top)/rp)+ROW_MARGIN));
  // Rows stay in the order of their cues, and a row stays with its cue while the ones before it go.
  var old=L.rows,out=[],j=0;for(var p=p0;p<p1;p++){var i=v?v[p]:p;while(j<old.length&&old[j].i<i)old[j++].row.remove();
   var r;if(j<old.length&&old[j].i===i)r=old[j++];else{r=cueRow(L.cues[i],i);L.box.insertBefore(r.row,j<old.length?old[j].row:null);}
   if(r.p!==p){r.p=p;r.row.style.top=(p*ROW_REM)+"rem";}out.push(r);}
  while(j<old.length)old[j++].row.remove();L.rows=out;});
 lists.forEach(function(L){if(!sf||L.f!==sf.id){L.rows.forEach(function(r){r.row.className="cue";r.cd.textContent="";r.cb.style.width="0";});return;}
  L.rows.forEach(function(r){var q=L.cues[r.i],s=q.start;r.row.className="cue";
  if(typeof s!=="number"){r.cd.textContent="";r.cb.style.width="0";return;}var e=cueEnd(q,fr);
  if(f<s){r.cd.textContent="-"+fmt(s-f);r.cb.style.width="0";if(running&&s-f<=fr*10)r.row.classList.add("imm");}
  else if(f<=e){r.cb.style.width=Math.min(100,(f-s)/(e-s)*100)+"%";r.cd.textContent=running?fmt(f-s):"";if(running)r.row.classList.add("passed");}
  else{r.cb.style.width="100%";r.cd.textContent="";}});});}
// The shown folder's next clip and end, kept while the playhead moves on short of that clip's start.
var nextKept=null;
// The next clip or cue to come: a clip on a MIDI REC track is no drawn clip but fires, so it is one of the cues.
function nextAndEnd(sf,f){if(!sf)return {nx:null,end:0};var cs=clipsOf(sf),k=nextKept;if(k&&k.cs===cs&&f>=k.from&&(!k.nx||f<(+k.nx.start||0)))return k;
 var nx=null,end=0;cs.forEach(function(c){var s=+c.start||0;if(s>f&&(!nx||s<+nx.start))nx=c;end=Math.max(end,s+(+c.dur||0));});(Array.isArray(sf.cues)?sf.cues:[]).forEach(function(c){var s=+c.start||0;if(s>f&&(!nx||s<+nx.start))nx=c;});return nextKept={cs:cs,from:f,nx:nx,end:end};}
window.addEventListener("resize",function(){remPx=0;if(!barSizes)Array.prototype.forEach.call(document.querySelectorAll(".bar canvas"),drawBar);});
function frame(){if(locked){["tc","nv","rv"].forEach(function(id){$(id).textContent="--:--:--:--";});$("nn").textContent=$("rn").textContent="";
 ["bplay","bpause","bstop"].forEach(function(id){$(id).classList.remove("on");});requestAnimationFrame(frame);return;}
 var f=est(),lm=ltcMode();
 var disp=Math.max(0,Math.floor(f+(lm&&ltcOff!=null?ltcOff:(+app.off||0))));var txt;
 if(lm&&drop&&Math.round(fps)===30){var ff=disp%30;if(ff<2&&Math.floor(disp/30)%60===0&&Math.floor(disp/1800)%10!==0)disp-=ff+1;txt=fmt(disp);txt=txt.slice(0,8)+";"+txt.slice(9);}else txt=fmt(disp);
 if(haveSync||anchorT)$("tc").textContent=txt;
 body.classList.toggle("ltcmode",lm);var lb=$("ltcb");lb.textContent=running?"LTC":T.ltcLost;lb.className=running?"":"lost";
 var sf=shownFolder(),pid=playingId();if(view==="tl")drawTl(sf,f);
 var ne=nextAndEnd(sf,f),nx=ne.nx,end=ne.end;
 $("nv").textContent=nx?"-"+fmt(+nx.start-f):"--:--:--:--";$("nn").textContent=nx?(nx.name!=null?String(nx.name):""):T.noUpcomingCue;
 $("rv").textContent=fmt(Math.max(0,end-f));$("rn").textContent=sf&&sf.name!=null?String(sf.name):"";
 $("bplay").classList.toggle("on",running);$("bpause").classList.toggle("on",!running&&app.mode==="paused");$("bstop").classList.toggle("on",!running&&app.mode!=="paused");
 var boxes=$("list").children;for(var i=0;i<boxes.length;i++){var b=boxes[i];if(b._id===undefined)continue;var isP=b._id===pid,isS=!isP&&b._id===app.active;
  b.classList.toggle("playing",isP);b.classList.toggle("selected",isS);b._tag.textContent=isP?(!running&&app.mode==="paused"?T.paused:T.playing):(isS?T.selected:T.tapToSelect);
  if(sf&&b._id===sf.id){b._ph.style.display="block";b._ph.style.left=Math.min(100,f/b._len*100)+"%";}else b._ph.style.display="none";}
 placeRows(f);
 requestAnimationFrame(frame);}
var cv=$("cv"),ctx=cv.getContext("2d"),tlGeo=null;
function drawTl(sf,f){var dpr=window.devicePixelRatio||1,w=Math.round(cv.clientWidth*dpr),h=Math.round(cv.clientHeight*dpr);if(cv.width!==w)cv.width=w;if(cv.height!==h)cv.height=h;
 $("zl").textContent=ZOOMS[zi]+"s";$("tlname").textContent=sf&&sf.name!=null?String(sf.name):"";ctx.clearRect(0,0,w,h);tlGeo=null;if(w<10||h<10||!sf)return;
 var fp=Math.max(1,Math.round(fps)),lanes=Array.isArray(sf.lanes)&&sf.lanes.length?sf.lanes:[{n:"V1",k:"v"},{n:"A1",k:"a"}];
 var lab=44*dpr,rul=20*dpr,lh=Math.min(90*dpr,Math.max(26*dpr,(h-rul)/lanes.length)),span=ZOOMS[zi]*fp,ppf=(w-lab)/span;
 if(pan!=null&&running&&!drag&&now()-panAt>4000)pan=null;var left=pan!=null?pan:Math.max(-fp,f-span/2);tlGeo={left:left,ppf:ppf,lab:lab,id:sf.id};
 var X=function(fr){return lab+(fr-left)*ppf;};ctx.font=(10*dpr)+"px Montserrat,sans-serif";
 var steps=[1,2,5,10,15,30,60,120,300,600],st=600;for(var i=0;i<steps.length;i++)if(steps[i]*fp*ppf>=70*dpr){st=steps[i];break;}
 for(var s=Math.floor(left/fp/st)*st;s*fp<left+span;s+=st){var x=X(s*fp);if(x<lab)continue;ctx.fillStyle="#2a3140";ctx.fillRect(x,rul,1,h-rul);ctx.fillStyle="#7d8797";ctx.fillRect(x,rul-6*dpr,1,6*dpr);ctx.fillText(hms(s),x+3*dpr,12*dpr);}
 clipsOf(sf).forEach(function(c){var ln=typeof c.ln==="number"&&c.ln>=0?c.ln:(c.music?lanes.length-1:0);if(ln>=lanes.length)return;
  var s0=+c.start||0,d=Math.max(1,+c.dur||0),x0=X(s0),x1=X(s0+d),y=rul+ln*lh+2*dpr,bh=lh-4*dpr;if(x1<lab||x0>w)return;var col=c.color||"#3dffa0";
  ctx.beginPath();if(ctx.roundRect)ctx.roundRect(x0,y,x1-x0,bh,4*dpr);else ctx.rect(x0,y,x1-x0,bh);
  if(c.music){ctx.fillStyle="rgba(255,255,255,.08)";ctx.fill();var wp=typeof c.wp==="string"&&c.wp?c.wp:(typeof c.pk==="string"?c.pk:"");if(wp){var ad=+c.ad>0?+c.ad:d/fp,ao=+c.ao||0;ctx.fillStyle=col;
    for(var px=Math.max(x0,lab);px<Math.min(x1,w);px++){var t=ao+(px-x0)/ppf/fp,ix=Math.floor(t/ad*wp.length);if(ix<0||ix>=wp.length)continue;var a=Math.max(0.04,(parseInt(wp[ix],16)||0)/15)*0.44*bh;ctx.fillRect(px,y+bh/2-a,1,2*a);}}}
  else{var inside=f>=s0&&f<s0+d;ctx.globalAlpha=inside?1:0.8;ctx.fillStyle=col;ctx.fill();ctx.globalAlpha=1;if(inside){ctx.strokeStyle="#fff";ctx.lineWidth=1.5*dpr;ctx.stroke();}}
  if(x1-x0>14*dpr&&c.name!=null){ctx.fillStyle="#fff";ctx.fillText(String(c.name),Math.max(x0,lab)+4*dpr,y+12*dpr,Math.max(0,x1-Math.max(x0,lab)-6*dpr));}});
 var xr=X(f);ctx.fillStyle="#ff3d5a";ctx.fillRect(xr-dpr,0,2*dpr,h);ctx.beginPath();ctx.moveTo(xr-5*dpr,0);ctx.lineTo(xr+5*dpr,0);ctx.lineTo(xr,7*dpr);ctx.fill();
 ctx.fillStyle="#10141c";ctx.fillRect(0,0,lab,h);lanes.forEach(function(l,i){ctx.fillStyle=l.k==="a"?"#3dffa0":(l.k==="r"?"#ff8a9a":"#ff3d5a");ctx.fillText(l.n!=null?String(l.n):"",6*dpr,rul+i*lh+lh/2+4*dpr);});}
cv.addEventListener("pointerdown",function(e){e.preventDefault();if(!tlGeo)return;drag={x:e.clientX,left:tlGeo.left,moved:false};try{cv.setPointerCapture(e.pointerId);}catch(x){}});
cv.addEventListener("pointermove",function(e){if(!drag||!tlGeo)return;var dpr=window.devicePixelRatio||1,dx=(e.clientX-drag.x)*dpr;if(Math.abs(dx)>6*dpr)drag.moved=true;if(drag.moved){pan=drag.left-dx/tlGeo.ppf;panAt=now();}});
cv.addEventListener("pointerup",function(e){if(!drag)return;var d=drag;drag=null;if(d.moved||!tlGeo)return;var r=cv.getBoundingClientRect(),dpr=window.devicePixelRatio||1,x=(e.clientX-r.left)*dpr;
 if(x<tlGeo.lab||review||ltcMode())return;pan=null;send("jump:"+tlGeo.id+":"+Math.max(0,Math.round(tlGeo.left+(x-tlGeo.lab)/tlGeo.ppf)));});
function setView(v){view=v;lsSet("ksrn.remote.view",v);body.classList.toggle("tlview",v==="tl");$("vlist").classList.toggle("on",v!=="tl");$("vtl").classList.toggle("on",v==="tl");}
tap($("vlist"),function(){setView("list");});tap($("vtl"),function(){setView("tl");});
tap($("zin"),function(){zi=Math.max(0,zi-1);lsSet("ksrn.remote.zoom",""+zi);});tap($("zout"),function(){zi=Math.min(6,zi+1);lsSet("ksrn.remote.zoom",""+zi);});
tap($("bplay"),function(){if(!review&&!ltcMode())send("play");});tap($("bpause"),function(){if(!review&&!ltcMode())send("pause");});tap($("bstop"),function(){if(!review&&!ltcMode())send("stop");});
// A code scanned while the page is open changes only the address's fragment: start over with its key.
window.addEventListener("hashchange",function(){if(/[#&]k=/.test(location.hash))location.reload();});
applyTexts();setView(view);pollClock();pollState();requestAnimationFrame(frame);
})();
</script>
</body></html>
)KSRNPAGE";
  // The view refers to a string literal, so it outlives the call and can be handed out repeatedly
  // without a copy. Its length was fixed at compile time by counting to the first NUL character,
  // so a NUL inside the page would cut off whatever follows it. The size is in bytes, not
  // characters: the key notices in Japanese, Korean and Chinese take several bytes per character.
  return kPage;
}

}  // namespace ksrn
