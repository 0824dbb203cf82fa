% Checks the PLL loop model against Octave's control package.
% Usage: octave-cli pll_oracle.m <path of the pll_oracle program>
% Closed loop: tf(b, a, Ts) with equal-length z^-1 coefficient vectors read
% as powers of z (the common power cancels), evaluated with freqresp.
% Bandwidth and "phase margin" by the same definitions as the advisor: the
% first frequency of a coarse-to-fine scan where the closed loop built from
% the factors falls below 10^-0.15 (below 1), and the loop phase there + 180.
1;
pkg load control

function ok = check(ok, cond, what)
  if ~cond
    printf('MISMATCH %s\n', what);
    ok = false;
  end
end

function L = loopAt(c, f)
  w = 2 * pi * f(:);
  H = @(p) squeeze(freqresp(tf(p{1}, p{2}, c.Ts), w));
  L = H(c.osc) .* H(c.delay) .* H(c.section) .^ c.order .* H(c.ctrl);
end

function ph = loopPhaseAt(c, f)
  w = 2 * pi * f;
  A = @(p) angle(squeeze(freqresp(tf(p{1}, p{2}, c.Ts), w)));
  ph = A(c.osc) + A(c.delay) + c.order * A(c.section) + A(c.ctrl);
end

function f = crossing(c, threshold)
  lo = 1e-4; hi = 1e6; step = 10;
  while true
    if hi < lo
      f = hi;
    else
      g = lo:step:hi;
      L = loopAt(c, g);
      k = find(threshold > abs(L ./ (L + 1)), 1);
      if isempty(k), f = hi; else, f = g(k); end
    end
    if abs(f - lo) < 1e-4, f = lo; return; end
    newStep = step * 0.1;
    lo = max(f - step, 1e-4); hi = f + newStep; step = newStep;
    if ~(newStep > 1e-4), f = hi; return; end
  end
end

orders = 1:8;
targets = [100, 1000, 5000, 10000, 30000, 60000];
input = tempname(); output = [tempname(), '.m'];
fid = fopen(input, 'w');
for o = orders
  for t = targets
    fprintf(fid, 'case %d %.17g\n', o, t);
  end
end
fclose(fid);
program = argv(){1};
status = system(sprintf('"%s" < "%s" > "%s"', program, input, output));
if status ~= 0, error('pll_oracle program failed'); end
source(output);

ok = true;
for i = 1:numel(ours)
  c = ours{i};
  name = sprintf('order %d target %g', c.order, c.target);
  T = tf(c.closed{1}, c.closed{2}, c.Ts);
  ref = squeeze(freqresp(T, 2 * pi * c.grid(:)));
  mine = c.re(:) + 1i * c.im(:);
  err = max(abs(mine - ref) ./ max(abs(ref), 1e-300));
  ok = check(ok, err <= 1e-9, sprintf('%s: closed-loop response, relative error %g', name, err));
  bw = crossing(c, 10^-0.15);
  ok = check(ok, abs(bw - c.pllbw) <= 2e-4, sprintf('%s: bandwidth ours %.10g, Octave %.10g', name, c.pllbw, bw));
  f1 = crossing(c, 1);
  phi = loopPhaseAt(c, f1);
  phi = phi - floor(phi / (2 * pi)) * 2 * pi;
  pm = (phi - pi) * 180 / pi;
  ok = check(ok, abs(f1 - c.pmfreq) <= 2e-4, sprintf('%s: pm frequency ours %.10g, Octave %.10g', name, c.pmfreq, f1));
  ok = check(ok, abs(pm - c.pm) <= 1e-6, sprintf('%s: phase margin ours %.12g, Octave %.12g', name, c.pm, pm));
end
printf('%d PLL cases checked\n', numel(ours));
if ~ok, exit(1); end
