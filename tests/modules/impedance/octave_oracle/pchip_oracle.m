% Checks the calibration interpolator against Octave's pchip on monotone
% real data of 3 or more points.
% Usage: octave-cli pchip_oracle.m <path of the pchip_oracle program>
1;
args = argv();
program = args{1};
rand('seed', 7);
cases = {};
cases{end + 1} = {[0 1 2], [0 1 2]};
cases{end + 1} = {[1 2 4 8], [10 9 5 1]};
cases{end + 1} = {logspace(3, 5, 21), 1 ./ logspace(3, 5, 21)};
cases{end + 1} = {[0 1 3 4 7 8], [0 0.1 2 2 5 9]};
cases{end + 1} = {[80 100 1000 1e4 1e5 1e6 1e7], cumsum([1 0.5 3 2 8 1 4])};
for k = 1:20
  n = 3 + floor(rand() * 30);
  x = cumsum(0.1 + rand(1, n));
  y = cumsum(rand(1, n)) * (2 * (rand() > 0.5) - 1);
  cases{end + 1} = {x, y};
end
input = tempname(); output = [tempname(), '.m'];
fid = fopen(input, 'w');
queries = {};
for k = 1:numel(cases)
  x = cases{k}{1}; y = cases{k}{2};
  q = sort([x, x(1) + (x(end) - x(1)) * rand(1, 40)]);
  queries{k} = q;
  fprintf(fid, '%d %s %s %d %s\n', numel(x), sprintf('%.17g ', x), sprintf('%.17g ', y), numel(q), sprintf('%.17g ', q));
end
fclose(fid);
status = system(sprintf('"%s" < "%s" > "%s"', program, input, output));
if status ~= 0
  printf('the program failed\n'); exit(1);
end
r = {};
source(output);
ok = true;
for k = 1:numel(cases)
  x = cases{k}{1}; y = cases{k}{2};
  expected = pchip(x, y, queries{k});
  scale = max(abs(y));
  err = max(abs(r{k} - expected)) / scale;
  if ~(err <= 1e-12)
    printf('MISMATCH case %d: relative error %g\n', k, err);
    ok = false;
  end
end
if ok, printf('all %d cases agree\n', numel(cases)); exit(0); else, exit(1); end
