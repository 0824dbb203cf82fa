% Compares the control maths with Octave's control and signal packages.
% Usage: octave-cli control_oracle.m <path of the control_oracle program>
% The systems are defined here; the program evaluates them and prints its
% results as Octave assignments, which this script loads and checks.
1;
pkg load control
pkg load signal

function [n, d] = canon(n, d)
  % Equal lengths, leading denominator coefficient 1, no common leading zeros.
  len = max(numel(n), numel(d));
  n = [zeros(1, len - numel(n)), n(:).'];
  d = [zeros(1, len - numel(d)), d(:).'];
  scale = max(abs([n d]));
  k = find(abs(d) > 1e-13 * scale, 1);
  lead = min(k, find(abs(n) > 1e-13 * scale, 1));
  n = n(lead:end) / d(k);
  d = d(lead:end) / d(k);
end

function ok = check(ok, cond, what)
  if ~cond
    printf('MISMATCH %s\n', what);
    ok = false;
  end
end

function ok = compareTf(ok, name, on, od, tn, td)
  [on, od] = canon(on, od);
  [tn, td] = canon(tn, td);
  same = numel(on) == numel(tn) && numel(od) == numel(td);
  if same
    err = max(abs([on - tn, od - td])) / max(abs([tn td]));
    same = err <= 1e-12;
  end
  ok = check(ok, same, sprintf('%s: ours %s / %s, Octave %s / %s', name, mat2str(on, 17), mat2str(od, 17), ...
                               mat2str(tn, 17), mat2str(td, 17)));
end

function ok = compareScalar(ok, name, ours, theirs, tol)
  if isnan(theirs) || isinf(theirs)
    same = isequaln(ours, theirs);
  else
    same = abs(ours - theirs) <= tol * max(1, abs(theirs));
  end
  ok = check(ok, same, sprintf('%s: ours %.17g, Octave %.17g', name, ours, theirs));
end

function ok = compareRoots(ok, name, ours, theirs)
  ours = ours(:); theirs = theirs(:);
  if numel(ours) ~= numel(theirs)
    ok = check(ok, false, sprintf('%s: %d roots, Octave %d', name, numel(ours), numel(theirs)));
    return;
  end
  used = false(size(ours));
  for i = 1:numel(theirs)
    r = theirs(i);
    others = theirs([1:i-1, i+1:end]);
    multiple = any(abs(others - r) < 1e-4 * max(1, abs(r)));
    tol = ifelse_(multiple, 1e-6, 1e-10) * max(1, abs(r));
    dist = abs(ours - r); dist(used) = Inf;
    [best, k] = min(dist);
    ok = check(ok, best <= tol, sprintf('%s: Octave root %s, nearest of ours %g away', name, num2str(r, 17), best));
    used(k) = true;
  end
end

function v = ifelse_(c, a, b)
  if c, v = a; else, v = b; end
end

function w = bandwidthReference(sys, dc)
  if isinf(dc), w = NaN; return; end
  if abs(dc) < eps, w = Inf; return; end
  d = 10^-0.15 * abs(dc);
  f = @(x) abs(squeeze(freqresp(sys, x))) - d;
  top = 1e6;
  if sys.tsam > 0, top = pi / sys.tsam * (1 - 1e-12); end
  grid = logspace(-6, log10(top), 20000);
  v = f(grid);
  k = find(sign(v(2:end)) ~= sign(v(1:end-1)), 1);
  if isempty(k), w = Inf; return; end
  w = fzero(f, [grid(k), grid(k + 1)], optimset('TolX', 1e-15));
end

% ---- the table ------------------------------------------------------------
Hc = {[0.5 2], [1 3]};       % partner block of the interconnections
Hd = {[0.5 0.2], [1 -0.3]};
sys = {};
%            name             num                    den                                 Ts   delay tEnd  stiff
sys{end+1} = {'order1',        [2],                   [1 1],                              0,   0,    10,   false};
sys{end+1} = {'order2Complex', [5],                   [1 0.8 4],                          0,   0,    10,   false};
sys{end+1} = {'order3',        [8],                   poly([-1 -2 -3]),                   0,   0,    10,   false};
sys{end+1} = {'order4Zeros',   20 * poly([-0.5 -3]),  conv(poly([-1 -2]), [1 1 4]),       0,   0,    10,   false};
sys{end+1} = {'integrator',    [4],                   [1 2 0],                            0,   0,    10,   false};
sys{end+1} = {'biproper',      [2 3],                 [1 1],                              0,   0,    10,   false};
sys{end+1} = {'padeDelayed',   [2],                   [1 1],                              0,   0.5,  10,   false};
sys{end+1} = {'doublePole',    [3],                   conv([1 2 1], [1 2]),               0,   0,    10,   false};
sys{end+1} = {'stiff',         [4000],                conv([1 1], [1 4000]),              0,   0,    5,    true};
discrete = {{'discreteOrder2', [5], [1 0.8 4], 0.1}, {'discreteOrder3', [8], poly([-1 -2 -3]), 0.05}, ...
            {'discreteIntegrator', [4], [1 2 0], 0.2}};
for i = 1:numel(discrete)
  c = discrete{i};
  [nd, dd] = tfdata(c2d(tf(c{2}, c{3}), c{4}, 'zoh'), 'vector');
  sys{end+1} = {c{1}, nd, dd, c{4}, 0, 0, false};
end
padeTable = [0, 5; 0.5, 1; 0.5, 4; 2, 6; 7.2, 10];

% ---- our results ----------------------------------------------------------
function s = listText(v)
  s = sprintf(' %d', numel(v));
  s = [s, sprintf(' %.17g', v)];
end
w = logspace(-2, 2, 41);
input = tempname(); output = [tempname(), '.m'];
fid = fopen(input, 'w');
for i = 1:size(padeTable, 1)
  fprintf(fid, 'pade %.17g %d\n', padeTable(i, 1), padeTable(i, 2));
end
for i = 1:numel(sys)
  c = sys{i};
  H = ifelse_(c{4} == 0, Hc, Hd);
  wi = w;
  if c{4} > 0, wi = w(w < pi / c{4}); end
  rho = max(abs(roots(c{3})));
  if c{5} > 0, rho = max(rho, 2 * 10 / c{5}); end
  points = ifelse_(c{7}, 101, ceil(c{6} * max(rho, 1) / 0.04) + 1);
  fprintf(fid, 'sys %s %.17g %.17g%s%s%s%s%s %.17g %d\n', c{1}, c{4}, c{5}, listText(c{2}), listText(c{3}), ...
          listText(H{1}), listText(H{2}), listText(wi), c{6}, points);
end
fclose(fid);
program = argv(){1};
status = system(sprintf('"%s" < "%s" > "%s"', program, input, output));
if status ~= 0
  type(output);
  error('control_oracle: the program failed (%d)', status);
end
source(output);
delete(input); delete(output);

% ---- comparison -----------------------------------------------------------
ok = true;
for i = 1:size(padeTable, 1)
  p = padeOurs{i};
  [tn, td] = padecoef(p.T, p.n);
  ok = compareTf(ok, sprintf('padecoef(%g, %d)', p.T, p.n), p.num, p.den, tn, td);
end
for i = 1:numel(sys)
  c = sys{i}; r = ours{i}; name = c{1};
  Ts = c{4};
  H = ifelse_(Ts == 0, Hc, Hd);
  if Ts == 0, G = tf(c{2}, c{3}); Hs = tf(H{1}, H{2}); else, G = tf(c{2}, c{3}, Ts); Hs = tf(H{1}, H{2}, Ts); end
  if c{5} > 0
    order = min(ceil(c{5} + 3), 10);
    [pn, pd] = padecoef(c{5}, order);
    G = G * tf(pn, pd);
    [gn, gd] = tfdata(G, 'vector');
    ok = compareTf(ok, [name ' pade'], r.pade.num, r.pade.den, gn, gd);
  end
  [gn, gd] = tfdata(G, 'vector');
  [tn, td] = tfdata(G * Hs, 'vector');   ok = compareTf(ok, [name ' mult'], r.mult.num, r.mult.den, tn, td);
  [tn, td] = tfdata(feedback(G, Hs), 'vector'); ok = compareTf(ok, [name ' feedback'], r.feedback.num, r.feedback.den, tn, td);
  [tn, td] = tfdata(G^3, 'vector');      ok = compareTf(ok, [name ' power'], r.power3.num, r.power3.den, tn, td);

  wi = w;
  if Ts > 0, wi = w(w < pi / Ts); end
  H = squeeze(freqresp(G, wi)).';
  ok = check(ok, all(abs(r.fr - H) <= 1e-12 * abs(H)), [name ' freqresp']);
  [mag, pha] = bode(G, wi);
  mag = squeeze(mag).'; pha = squeeze(pha).' * pi / 180;
  ok = check(ok, all(abs(r.mag - mag) <= 1e-12 * mag), [name ' bode magnitude']);
  dphi = mod(r.phase - pha + pi, 2 * pi) - pi;
  ok = check(ok, all(abs(dphi) <= 1e-12 * max(1, abs(pha))), [name ' bode phase']);
  dc = dcgain(G);
  ok = compareScalar(ok, [name ' dcgain'], r.dc, dc, 1e-12);

  ok = compareRoots(ok, [name ' zeros'], r.zeros, roots(gn));
  ok = compareRoots(ok, [name ' poles'], r.poles, roots(gd));

  [gm, pm, wgm, wpm] = margin(G);
  ok = compareScalar(ok, [name ' gain margin'], r.gm, gm, 1e-8);
  ok = compareScalar(ok, [name ' gain margin frequency'], r.wgm, wgm, 1e-8);
  if isnan(wpm)
    % No gain crossover: Octave reports 180 degrees, we report +Inf.
    ok = check(ok, isinf(r.pm) && r.pm > 0, sprintf('%s phase margin without crossover: ours %g', name, r.pm));
  else
    ok = compareScalar(ok, [name ' phase margin'], mod(r.pm, 360), pm, 1e-8);
  end
  ok = compareScalar(ok, [name ' phase margin frequency'], r.wpm, wpm, 1e-8);
  ok = compareScalar(ok, [name ' bandwidth'], r.bw, bandwidthReference(G, dc), 1e-8);

  if Ts == 0
    [sn, sd] = ss2tf(r.A, r.B, r.C, r.D);
    ok = compareTf(ok, [name ' ss2tf'], sn, sd, gn, gd);
    yref = lsim(ss(r.A, r.B, r.C, r.D), ones(size(r.t)), r.t).';
    dt = r.t(2) - r.t(1);
    stiffness = dt * max(abs(eig(r.A)));
    tol = ifelse_(stiffness <= 0.05, 1e-7, 1e-3) * max(abs(yref));
    ok = check(ok, max(abs(r.y - yref)) <= tol, sprintf('%s step (dt*rho %.3g): error %g, allowed %g', name, ...
               stiffness, max(abs(r.y - yref)), tol));
  end
  printf('%-20s checked\n', name);
end
if ~ok
  exit(1);
end
printf('all systems agree with Octave\n');
