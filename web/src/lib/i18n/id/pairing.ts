// Indonesian texts: pair-with-code dialog.
import type { PairingTable } from "../en/pairing";

export const idPairing: PairingTable = {
  title: "Pasangkan dengan kode",
  intro:
    "Untuk Android TV 11–14. Di TV: Opsi developer → Debugging nirkabel → Sambungkan perangkat dengan kode pairing. Biarkan layar kode tetap terbuka sampai selesai.",
  pairTarget: "IP & port pairing",
  pairTargetHelp: "Tertera di bawah kode di TV, contoh 192.168.1.7:37145.",
  code: "Kode pairing (6 digit)",
  submit: "Pasangkan",
  alreadyPaired: "Sudah dipasangkan? Hubungkan tanpa kode",
  connectTitle: "Hubungkan ke TV",
  connectIntro: 'Lihat layar Debugging nirkabel di TV: "Alamat IP & Port". Port ini berbeda dari port pairing.',
  connectIntroPaired:
    'Sudah dipasangkan. Port koneksi tidak ditemukan otomatis. Di TV, layar Debugging nirkabel muncul lagi sesudah pairing (Opsi developer → Debugging nirkabel). Di bagian atas tertera "Alamat IP & Port", contoh 192.168.1.2:42231. IP TV sudah terisi: ketik port-nya setelah titik dua.',
  connectTarget: "IP & port Debugging nirkabel",
  connect: "Hubungkan",
  backToCode: "Pasangkan dengan kode baru",
  stages: {
    pairing: "Memasangkan HP dengan TV…",
    finding: "Mencari port Debugging nirkabel…",
    opening: "Membuka port 5555 di TV…",
    connecting: "Menghubungkan ke TV di port 5555…",
    auth: 'Terima izin debugging di layar TV: centang "Selalu izinkan", lalu OK.',
  },
  authWaiting: "Menunggu TV, sisa {s} detik.",
  authTitle: "Izinkan debugging di TV",
  authBody:
    'Port 5555 sudah terbuka, tapi TV belum mengizinkan HP ini. TV menampilkan "Izinkan debugging?": centang "Selalu izinkan", lalu pilih OK. Sesudah itu tekan Coba lagi.',
  authHelp:
    "Tidak ada pertanyaan di TV? Tekan Coba lagi; TV akan bertanya lagi. Bila tetap gagal, matikan lalu nyalakan lagi Debugging nirkabel.",
  retry: "Coba lagi",
  doneTitle: "TV terhubung ({serial})",
  doneBody:
    "Port 5555 sekarang terbuka. Selesaikan pemasangan sekarang: port 5555 tertutup lagi saat TV dinyalakan ulang.",
  done: "Lanjut",
  provision: "Lanjut ke penyiapan hotel",
  guide: "Lihat caranya: Debugging nirkabel",
  errors: {
    wrong_code:
      'Kode pairing salah. Di TV, tutup lalu buka lagi "Sambungkan perangkat dengan kode pairing" untuk kode baru, lalu coba lagi.',
    pair_refused:
      "TV tidak menjawab di IP & port pairing ini. Periksa angkanya. Bila layar kode di TV sudah tertutup, kodenya kedaluwarsa: buka lagi dan pakai kode serta port yang baru.",
    network:
      "HP tidak bisa menjangkau TV. Pastikan HP memakai Wi‑Fi yang sama dengan TV (bukan data seluler atau Wi‑Fi tamu yang memisahkan perangkat) dan IP-nya benar.",
    tls: "Sambungan aman ke TV gagal. Pastikan yang diketik adalah IP & port dari layar kode pairing (bukan dari layar Debugging nirkabel), lalu coba lagi dengan kode baru.",
    not_paired: "TV belum menerima HP ini. Pasangkan dulu dengan kode pairing.",
    connect_refused:
      'TV tidak menjawab di port ini. Periksa "Alamat IP & Port" di layar Debugging nirkabel dan pastikan Debugging nirkabel masih aktif.',
    tcpip_failed:
      "TV tidak membuka port 5555. Coba Hubungkan lagi; bila tetap gagal, matikan lalu nyalakan lagi Debugging nirkabel.",
    auth_pending: 'TV belum mengizinkan debugging. Di layar TV centang "Selalu izinkan", pilih OK, lalu coba lagi.',
    unauthorized: 'TV meminta izin debugging. Di layar TV centang "Selalu izinkan", pilih OK, lalu coba lagi.',
    protocol: "TV menjawab dengan cara yang tidak dikenal. Periksa IP & port, lalu coba lagi.",
    key: "Kunci keamanan HP tidak bisa dibuat atau dibaca. Tutup lalu buka lagi Qelvo Installer.",
    pair_failed: "Pemasangan gagal. Buka lagi layar kode di TV dan pakai kode serta port yang baru.",
    adb_too_old:
      "Pairing dengan kode butuh adb versi 30 atau lebih baru, dan adb di komputer ini lebih lama. Sambungkan komputer ini ke internet sekali agar aplikasi bisa mengunduh adb sendiri, atau sambungkan TV lewat USB atau lewat alamat jaringannya.",
    invalid_target: "Tulis IP dan port, contoh 192.168.1.7:37145.",
    generic: "Gagal terhubung ke TV. Coba lagi.",
  },
};
