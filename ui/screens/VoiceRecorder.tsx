// The voice recorder inside the letter composer: idle → arming → armed → recording → review.
import { Mic, Pause, Play, Square } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { clock } from "./letters";
import {
  ANALYSER_FFT, EMPTY_RECORDING, MIC_CONSTRAINTS, TIMESLICE_MS, drawLive, drawPeaks, flatPeaks, micErrorText, peaksOf,
  pickMimeType,
} from "./recorder";
import type { VoiceTake } from "./recorder";

type RecState = "idle" | "arming" | "armed" | "recording" | "review";

const TERRA = "#b8543a";

interface Take {
  blob: Blob;
  mime: string;
  seconds: number; // not yet rounded
}

async function decodePeaks(blob: Blob): Promise<{ peaks: number[]; seconds: number }> {
  const Ctx = window.AudioContext ?? (window as unknown as { webkitAudioContext?: typeof AudioContext }).webkitAudioContext;
  if (!Ctx) throw new Error("no audio decoding here");
  const ctx = new Ctx();
  try {
    const audio = await ctx.decodeAudioData(await blob.arrayBuffer());
    return { peaks: peaksOf(audio.getChannelData(0)), seconds: audio.duration };
  } finally {
    void ctx.close().catch(() => {});
  }
}

export function VoiceRecorder({
  initialTake, onUse, onCancel,
}: {
  initialTake: VoiceTake | null;
  onUse: (take: VoiceTake) => void;
  onCancel: () => void;
}) {
  const [state, setState] = useState<RecState>(initialTake ? "review" : "idle");
  const [error, setError] = useState<string | null>(null);
  const [elapsed, setElapsed] = useState(0);
  const [take, setTake] = useState<Take | null>(initialTake);
  const [peaks, setPeaks] = useState<number[] | null>(null);
  const [playing, setPlaying] = useState(false);
  const [position, setPosition] = useState(0);

  const stream = useRef<MediaStream | null>(null);
  const audioCtx = useRef<AudioContext | null>(null);
  const analyser = useRef<AnalyserNode | null>(null);
  const recorder = useRef<MediaRecorder | null>(null);
  const chunks = useRef<Blob[]>([]);
  const started = useRef(0);
  const frame = useRef<number | null>(null);
  const liveCanvas = useRef<HTMLCanvasElement | null>(null);
  const waveCanvas = useRef<HTMLCanvasElement | null>(null);
  const player = useRef<HTMLAudioElement | null>(null);
  const playerUrl = useRef<string | null>(null);
  const mounted = useRef(true);
  const stopRef = useRef<() => void>(() => {});

  const stopDrawing = () => {
    if (frame.current !== null) cancelAnimationFrame(frame.current);
    frame.current = null;
  };

  const stopPlayer = () => {
    player.current?.pause();
    player.current = null;
    if (playerUrl.current) URL.revokeObjectURL(playerUrl.current);
    playerUrl.current = null;
    setPlaying(false);
    setPosition(0);
  };

  // Stops a running recording, the microphone, the audio processing and the drawing.
  const release = useCallback(() => {
    stopDrawing();
    const rec = recorder.current;
    recorder.current = null;
    if (rec && rec.state !== "inactive") {
      rec.onstop = null;
      try {
        rec.stop();
      } catch {
        /* already stopping */
      }
    }
    stream.current?.getTracks().forEach((t) => t.stop());
    stream.current = null;
    analyser.current = null;
    const ctx = audioCtx.current;
    audioCtx.current = null;
    if (ctx) void ctx.close().catch(() => {});
  }, []);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      release();
      player.current?.pause();
      if (playerUrl.current) URL.revokeObjectURL(playerUrl.current);
    };
  }, [release]);

  // The review waveform of whatever take is held.
  const takeBlob = take?.blob ?? null;
  useEffect(() => {
    if (!takeBlob) return;
    let live = true;
    decodePeaks(takeBlob)
      .then(({ peaks: p, seconds }) => {
        if (!live) return;
        setPeaks(p);
        if (seconds > 0 && Number.isFinite(seconds)) setTake((t) => (t && t.blob === takeBlob ? { ...t, seconds } : t));
      })
      .catch((err: unknown) => {
        console.warn("review decode failed", err);
        if (live) setPeaks(flatPeaks());
      });
    return () => {
      live = false;
    };
  }, [takeBlob]);

  useEffect(() => {
    const ctx = waveCanvas.current?.getContext("2d");
    if (ctx && peaks) drawPeaks(ctx, peaks, take && take.seconds > 0 ? position / take.seconds : 0, TERRA);
  }, [peaks, position, take, state]);

  const arm = async () => {
    setError(null);
    setState("arming");
    try {
      const s = await navigator.mediaDevices.getUserMedia(MIC_CONSTRAINTS);
      if (!mounted.current) {
        s.getTracks().forEach((t) => t.stop());
        return;
      }
      stream.current = s;
      const ctx = new AudioContext();
      audioCtx.current = ctx;
      const node = ctx.createAnalyser();
      node.fftSize = ANALYSER_FFT;
      ctx.createMediaStreamSource(s).connect(node);
      analyser.current = node;
      void ctx.resume().catch(() => {});
      setState("armed");
    } catch (err) {
      console.warn("mic permission:", err);
      release();
      if (!mounted.current) return;
      setError(micErrorText(err));
      setState("idle");
    }
  };

  const record = () => {
    const s = stream.current;
    if (!s) return;
    setError(null);
    const chosen = pickMimeType((t) => MediaRecorder.isTypeSupported(t));
    let rec: MediaRecorder;
    try {
      rec = new MediaRecorder(s, chosen ? { mimeType: chosen } : undefined);
    } catch (err) {
      console.warn("recorder:", err);
      setError("Could not start recording.");
      return;
    }
    chunks.current = [];
    rec.ondataavailable = (e) => {
      if (e.data && e.data.size > 0) chunks.current.push(e.data);
    };
    let seconds = 0;
    rec.onstop = () => {
      // The type is known only once recording has started.
      const mime = rec.mimeType || chosen || "audio/webm";
      const blob = new Blob(chunks.current, { type: mime });
      chunks.current = [];
      if (!mounted.current) return;
      if (blob.size === 0) {
        setError(EMPTY_RECORDING);
        setState(stream.current ? "armed" : "idle");
        return;
      }
      setPeaks(null);
      setTake({ blob, mime, seconds });
      setState("review");
    };
    recorder.current = rec;
    rec.start(TIMESLICE_MS);
    started.current = performance.now();
    setElapsed(0);
    setState("recording");

    const data = new Uint8Array(ANALYSER_FFT);
    const tick = () => {
      const ctx = liveCanvas.current?.getContext("2d");
      if (ctx && analyser.current) {
        analyser.current.getByteTimeDomainData(data);
        drawLive(ctx, data, TERRA);
      }
      setElapsed((performance.now() - started.current) / 1000);
      frame.current = requestAnimationFrame(tick);
    };
    frame.current = requestAnimationFrame(tick);

    // The length comes from our own clock: the container's duration header is not trusted.
    stopRef.current = () => {
      seconds = (performance.now() - started.current) / 1000;
      stopDrawing();
      recorder.current = null;
      if (rec.state !== "inactive") rec.stop();
    };
  };

  const togglePlay = () => {
    if (!take) return;
    if (playing) {
      player.current?.pause();
      setPlaying(false);
      return;
    }
    if (!player.current) {
      playerUrl.current = URL.createObjectURL(take.blob);
      const el = new Audio(playerUrl.current);
      el.ontimeupdate = () => setPosition(el.currentTime);
      el.onended = () => {
        setPosition(0);
        setPlaying(false);
      };
      player.current = el;
    }
    void player.current.play().then(
      () => setPlaying(true),
      (err) => console.warn("playback:", err),
    );
  };

  const reRecord = () => {
    stopPlayer();
    setTake(null);
    setPeaks(null);
    setState(stream.current ? "armed" : "idle");
  };

  const use = () => {
    if (!take) return;
    stopPlayer();
    release();
    onUse({ blob: take.blob, mime: take.mime, seconds: Math.round(take.seconds) });
  };

  const cancel = () => {
    stopPlayer();
    release();
    setTake(null);
    onCancel();
  };

  return (
    <div className="vr" data-testid="recorder" data-state={state}>
      {state === "idle" && (
        <div className="vr-stage">
          <button className="vr-round" onClick={() => void arm()} aria-label="Begin recording" data-testid="rec-begin">
            <Mic size={26} strokeWidth={1.5} />
          </button>
          <p className="vr-caption">click to begin recording</p>
        </div>
      )}
      {state === "arming" && (
        <div className="vr-stage">
          <p className="vr-caption">requesting microphone access…</p>
        </div>
      )}
      {state === "armed" && (
        <div className="vr-stage">
          <button className="vr-round armed pulse" onClick={record} aria-label="Start recording" data-testid="rec-start">
            <Mic size={26} strokeWidth={1.5} />
          </button>
          <p className="vr-caption">ready · click the button when you are</p>
        </div>
      )}
      {state === "recording" && (
        <div className="vr-stage">
          <canvas ref={liveCanvas} className="vr-canvas" width={580} height={84} data-testid="rec-live" />
          <p className="vr-caption terra" data-testid="rec-elapsed">
            recording · {clock(elapsed)}
          </p>
          <button className="btn" onClick={() => stopRef.current()} aria-label="Stop recording" data-testid="rec-stop">
            <Square size={12} strokeWidth={1.8} />
            stop
          </button>
        </div>
      )}
      {state === "review" && take && (
        <div className="vr-review">
          <div className="vr-review-row">
            <button
              className="vr-round small"
              onClick={togglePlay}
              aria-label={playing ? "Pause" : "Play"}
              data-testid="rec-play"
            >
              {playing ? <Pause size={20} strokeWidth={1.5} /> : <Play size={20} strokeWidth={1.5} />}
            </button>
            <canvas ref={waveCanvas} className="vr-canvas" width={580} height={72} data-testid="rec-wave" />
          </div>
          <p className="vr-caption" data-testid="rec-length">
            {clock(Math.round(take.seconds))}
          </p>
          <div className="vr-buttons">
            <button className="btn" onClick={reRecord} data-testid="rec-again">
              re-record
            </button>
            <button className="btn btn-terra" onClick={use} data-testid="rec-use">
              use this take
            </button>
          </div>
        </div>
      )}
      {error && (
        <p className="vr-error" data-testid="rec-error">
          {error}
        </p>
      )}
      {state !== "arming" && state !== "recording" && (
        <button className="vr-cancel" onClick={cancel} data-testid="rec-cancel">
          cancel · go back to writing
        </button>
      )}
    </div>
  );
}
