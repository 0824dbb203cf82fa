% Checks the PID loop model and the advised loop against Octave's control
% package. Usage: octave-cli pid_oracle.m <path of the pid_oracle program>
% The loop is rebuilt from our five blocks with tf, the delays replaced by
% padecoef of order min(10, ceil(delay + 3)); feedback, margin, freqresp and
% step give the references. Bandwidth by the advisor's definition from
% freqresp: the lowest frequency where |T| falls to 10^-0.15 of its DC gain.
1;
pkg load control

function ok = check(ok, cond, what)
  if ~cond
    printf('MISMATCH %s\n', what);
    ok = false;
  end
end

function [sys, delay] = chain(blocks, ks)
  sys = tf(1, 1); delay = 0;
  for k = ks
    b = blocks{mod(k, 5) + 1};
    sys = sys * tf(b{1}, b{2});
    delay = delay + b{3};
  end
end

function sys = withPade(sys, delay)
  if delay > 0
    [n, d] = padecoef(delay, min(10, ceil(delay + 3)));
    sys = sys * tf(n, d);
  end
end

% Octave's step loses the response of loops with poles near 1e8 rad/s on a
% grid of milliseconds: it steps the system with time scaled to the grid's end.
function ys = stepScaled(D, t)
  [n, d] = tfdata(D, 'v');
  m = max(numel(n), numel(d));
  n = [zeros(1, m - numel(n)), n]; d = [zeros(1, m - numel(d)), d];
  a = t(end);
  s = a .^ -((m - 1):-1:0);
  ys = step(tf(n .* s, d .* s), t / a);
end

function [fw, fb] = pathsOf(i, o)
  if i < o, fw = i + 1:o; else, fw = i + 1:o + 5; end
  if i < o, fb = o + 1:i + 5; else, fb = o + 6:i + 5; end
end

function f = bandwidthOf(T, fmax)
  dc = abs(dcgain(T));
  g = logspace(-3, log10(fmax), 20000);
  m = abs(squeeze(freqresp(T, 2 * pi * g)));
  k = find(m <= 10^-0.15 * dc, 1);
  if isempty(k), f = Inf; return; end
  if k == 1, f = g(1); return; end
  h = @(x) abs(squeeze(freqresp(T, 2 * pi * x))) - 10^-0.15 * dc;
  f = fzero(h, [g(k - 1), g(k)], optimset('TolX', 1e-12));
end

cases = {};
for family = {'VarnLI', 'TolmLI'}
  for dut = 0:6
    cases{end + 1} = sprintf('case %s %d 0 0 1 1', family{1}, dut);
  end
end
cases{end + 1} = 'case VarnLI 1 4 0 1 1';
cases{end + 1} = 'case VarnLI 1 0 5 1 1';
cases{end + 1} = 'case VarnLI 2 0 2 3 1';
cases{end + 1} = 'case TolmLI 1 0 2 2 1';
input = tempname(); output = [tempname(), '.m'];
fid = fopen(input, 'w');
fprintf(fid, '%s\n', cases{:});
fclose(fid);
program = argv(){1};
status = system(sprintf('"%s" < "%s" > "%s"', program, input, output));
if status ~= 0, error('pid_oracle program failed'); end
source(output);

ok = true;
for n = 1:numel(ours)
  c = ours{n};
  % Full loop: open loop from the controller, unity feedback.
  [L, dL] = chain(c.blocks, 2:6);
  Lp = withPade(L, dL);
  T = feedback(Lp, 1);
  bw = bandwidthOf(T, 1e9);
  ok = check(ok, abs(bw - c.bw) <= 1e-4 * abs(bw), sprintf('%s: bandwidth ours %.10g, Octave %.10g', c.name, c.bw, bw));
  [~, pm, ~, wcp] = margin(Lp);
  if isinf(c.pm)
    ok = check(ok, isempty(wcp) || isnan(wcp) || isinf(pm), sprintf('%s: no crossover, Octave pm %g', c.name, pm));
  else
    ok = check(ok, abs(pm - c.pm) <= 0.01, sprintf('%s: phase margin ours %.8g, Octave %.8g', c.name, c.pm, pm));
    ok = check(ok, abs(wcp / (2 * pi) - c.pmfreq) <= 1e-4 * c.pmfreq, ...
               sprintf('%s: pm frequency ours %.10g Hz, Octave %.10g Hz', c.name, c.pmfreq, wcp / (2 * pi)));
  end
  octaveStable = isstable(T) && (isinf(pm) || pm >= c.threshold);
  ok = check(ok, c.stable == octaveStable, sprintf('%s: stable ours %d, Octave %d', c.name, c.stable, octaveStable));

  % The path the user views, closed around its feedback path.
  [fw, fb] = pathsOf(c.tfIn, c.tfOut);
  [F, dF] = chain(c.blocks, fw);
  [B, dB] = chain(c.blocks, fb);
  t100 = 100 * (dF + dB);
  if t100 == 0 || c.totalTc > t100 || 1 / t100 > c.target
    D = feedback(F, B);
    delay = dF + dB;
  else
    D = feedback(withPade(F, dF), withPade(B, dB));
    delay = 0;
  end
  ref = squeeze(freqresp(D, 2 * pi * c.f(:))) .* exp(-1i * 2 * pi * c.f(:) * delay);
  mine = c.re(:) + 1i * c.im(:);
  err = max(abs(mine - ref) ./ max(abs(ref), 1e-300));
  ok = check(ok, err <= 1e-6, sprintf('%s: response, relative error %g', c.name, err));
  if all(isfinite(c.y))
    ys = stepScaled(D, c.t(:));
    % A loop path of DC gain 0 is measured against its largest excursion.
    final = max(abs(dcgain(D)), max(abs(ys)));
    serr = max(abs(ys(:) - c.y(:)));
    ok = check(ok, serr <= 1e-3 * max(final, 1e-12), sprintf('%s: step, error %g of final %g', c.name, serr, final));
  end
end
if ~ok, exit(1); end
printf('PID oracle: %d cases agree\n', numel(ours));
