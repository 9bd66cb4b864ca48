// What the tests of random notebooks share: a seeded generator (xorshift, so
// that a seed gives the same cases everywhere) and where two texts differ.

export function seeded(seed) {
  let s = seed;
  const rand = (n) => { s ^= s << 13; s ^= s >>> 17; s ^= s << 5; return (s >>> 0) % n; };
  return { rand, pick: (xs) => xs[rand(xs.length)] };
}

// Where `made` first differs from `expected`, with 40 characters of each
// around it.
export function firstDifference(made, expected) {
  let at = 0;
  while (made[at] === expected[at]) at++;
  return { at, made: made.slice(Math.max(0, at - 40), at + 40), expected: expected.slice(Math.max(0, at - 40), at + 40) };
}
