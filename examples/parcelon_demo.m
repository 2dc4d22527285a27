## SPDX-License-Identifier: BSD-3-Clause
##
## Demo: share a 6 x 4 field among five agents by their capacities and show
## who borders whom.
weights = [1 2 3 1 1];
bounds = [0 6; 0 4];
[R, A] = Parcelon (numel (weights), bounds, weights)

dim = rows (bounds);
for i = 1:numel (weights)
  box = R((i-1)*dim + (1:dim), :);
  area = prod (box(:, 2) - box(:, 1));
  printf ("region %d: x [%g, %g], y [%g, %g], area %g (share %g of weight %g)\n",
          i, box(1, 1), box(1, 2), box(2, 1), box(2, 2), area,
          area / prod (bounds(:, 2) - bounds(:, 1)), weights(i) / sum (weights));
endfor
