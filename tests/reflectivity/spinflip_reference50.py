#!/usr/bin/env python3
"""Values of 50 digits for the check of the spin-flip reference of
thickspinflip_test.cpp: a nickel film on Si under vacuum (the test's films),
R and T of the four spin channels at a few Qz, by the recursion of the 2 x 2
reflection matrix from the substrate up (b = rho a at the top of every layer;
crossing a layer multiplies rho by exp(i k d) on both sides, |.| <= 1), in
mpmath. A formulation of its own: neither the linear system of the reference
nor the kernels' columns. Prints the C++ table rows of the test."""
import mpmath as mp

mp.mp.dps = 50
kPi = 3.14159265358979323846
kC1 = 3.3199e-42
C1 = mp.mpf(kC1)
C2 = mp.mpf(3.0121389198469834e41)


def potential(nb):
    return 4.0 * kPi * nb * 1e20 * kC1  # the double the test forms


def film(thickness, phi_deg, parts=1, turn=0.0):
    d = [0.0]
    vup = [potential(2.07e-6)]
    vdn = [vup[0]]
    phi = [0.0]
    for p in range(parts):
        d.append(thickness / parts)
        vup.append(potential(9.41e-6 + 1.46e-6))
        vdn.append(potential(9.41e-6 - 1.46e-6))
        phi.append((phi_deg + p * turn) * kPi / 180)
    d.append(0.0)
    vup.append(0.0)
    vdn.append(0.0)
    phi.append(0.0)
    return d, vup, vdn, phi


def channels(qz, d, vup, vdn, phi):
    n = len(d)
    h = mp.mpf(qz) / 2
    k = [[mp.sqrt(C2 * mp.mpc(C1 * h * h - mp.mpf(v), 0)) for v in (vu, vd)]
         for vu, vd in zip(vup, vdn)]
    rho = mp.zeros(2, 2)  # the substrate: nothing comes up
    down = []  # per interface: a at the top of the lower layer from a at the bottom of the upper
    for j in range(n - 1):
        beta = (mp.mpf(phi[j]) - mp.mpf(phi[j + 1])) / 2
        c, s = mp.cos(beta), mp.sin(beta)
        rot = mp.matrix([[c, s], [-s, c]])
        kl = mp.diag(k[j])
        ku_inv = mp.diag([1 / k[j + 1][0], 1 / k[j + 1][1]])
        eye = mp.eye(2)
        P = rot * (eye + rho)
        Q = ku_inv * rot * kl * (eye - rho)
        S = (P + Q) / 2
        Sinv = S ** -1
        rho = (P - Q) / 2 * Sinv  # at the bottom of layer j + 1
        down.append(Sinv)
        if j + 1 < n - 1:  # to the top of layer j + 1
            e = [mp.exp(1j * kk * mp.mpf(d[j + 1])) for kk in k[j + 1]]
            rho = mp.matrix([[e[0] * rho[0, 0] * e[0], e[0] * rho[0, 1] * e[1]],
                             [e[1] * rho[1, 0] * e[0], e[1] * rho[1, 1] * e[1]]])
    # a at the top of the substrate for a unit incident spinor of the ambient.
    tau = mp.eye(2)
    for j in range(n - 2, -1, -1):
        tau = down[j] * tau  # top of layer j
        if j >= 1:  # to the bottom of layer j, then that is the top of the interface below
            e = [mp.exp(1j * kk * mp.mpf(d[j])) for kk in k[j]]
            tau = mp.diag(e) * tau
    R = [abs(rho[0, 0]) ** 2, abs(rho[1, 1]) ** 2, abs(rho[1, 0]) ** 2, abs(rho[0, 1]) ** 2]
    T = [abs(tau[0, 0]) ** 2, abs(tau[1, 1]) ** 2, abs(tau[1, 0]) ** 2, abs(tau[0, 1]) ** 2]
    return R, T


cases = [("1 mm, Phi 90", 1e-3, 90.0, 1, 0.0), ("1 cm, turning", 1e-2, 15.0, 4, 30.0)]
points = [40, 197, 215, 230, 400]
for name, thick, ph, parts, turn in cases:
    d, vup, vdn, phi = film(thick, ph, parts, turn)
    for i in points:
        qz = (0.0001 + (0.06 - 0.0001) * i / 599) * 1e10
        R, T = channels(qz, d, vup, vdn, phi)
        # Values below the range of doubles print as 0.
        vals = ", ".join("0" if x < 1e-300 else mp.nstr(x, 20, min_fixed=1, max_fixed=0)
                         for x in R + T)
        print(f'    {{{thick}, {ph}, {parts}, {turn}, {i}, {{{vals}}}}},  // {name}')
