% Checks each precompensation stage filter against Octave's filter:
% backward stages as filter(denominator, numerator, x), the forward FIR as
% filter(taps, 1, x).
% Usage: octave-cli precomp_oracle.m <path of the precomp_oracle program>
1;
pkg load signal
args = argv();
[status, text] = system(['"' args{1} '"']);
if status ~= 0
  printf('precomp_oracle failed with status %d\n', status);
  exit(1);
end
eval(text);
ok = true;
for i = 1:numel(cases)
  c = cases{i};
  expected = filter(c.b, c.a, c.x);
  err = max(abs(expected - c.y)) / max(1, max(abs(expected)));
  if ~(err <= 1e-12)
    printf('MISMATCH %s: relative error %g\n', c.name, err);
    ok = false;
  end
end
printf('%d stage filters checked\n', numel(cases));
if ~ok
  exit(1);
end
