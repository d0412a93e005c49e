// Indonesian texts: developer-mode guide.
import type { DevmodeTable } from "../en/devmode";

export const idDevmode: DevmodeTable = {
  menu: "Mode developer TV",
  open: "Lihat cara menyalakannya",
  title: "Cara menyalakan mode developer di TV",
  intro:
    "Lakukan sekali di setiap Android TV atau set-top box, dengan remote TV. Nama menu bisa sedikit berbeda antar merek.",
  back: "Kembali",
  stepOf: "Langkah {n} dari {total}",
  steps: [
    {
      title: "Buka Tentang",
      body: "Buka Setelan → Preferensi perangkat → Tentang.",
    },
    {
      title: "Klik Build 7 kali",
      body: 'Pilih Build (nomor build), lalu tekan OK di remote 7 kali sampai muncul "Anda sekarang adalah developer" (You are now a developer).',
    },
    {
      title: "Buka Opsi developer",
      body: "Tekan Kembali. Di Preferensi perangkat sekarang ada Opsi developer (Developer options). Buka menu itu.",
    },
    {
      title: "Nyalakan debugging",
      body: "Aktifkan Debugging USB. Bila ada, aktifkan juga Debugging jaringan / ADB over network: TV lalu menerima koneksi di port 5555. Tidak ada (Android TV 11–14)? Pakai Debugging nirkabel di bawah.",
    },
    {
      title: "Izinkan debugging",
      body: 'Saat HP atau laptop pertama kali terhubung, TV bertanya "Izinkan debugging USB?". Centang "Selalu izinkan dari komputer ini", lalu pilih OK.',
    },
    {
      title: "Cari IP TV",
      body: "Buka Setelan → Jaringan & Internet → Wi‑Fi atau Ethernet → pilih jaringan yang tersambung → Alamat IP. Ketik IP itu di Qelvo Installer, contoh 192.168.1.7:5555.",
    },
  ],
  art: {
    settings: "Setelan",
    devicePrefs: "Preferensi perangkat",
    about: "Tentang",
    network: "Jaringan & Internet",
    build: "Build",
    model: "Model",
    version: "Versi Android",
    toast: "Anda sekarang adalah developer!",
    devOptions: "Opsi developer",
    usbDebugging: "Debugging USB",
    networkDebugging: "Debugging jaringan",
    allowTitle: "Izinkan debugging USB?",
    alwaysAllow: "Selalu izinkan dari komputer ini",
    ok: "OK",
    cancel: "Batal",
    ipAddress: "Alamat IP",
    wirelessDebugging: "Debugging nirkabel",
    pairWithCode: "Sambungkan perangkat dengan kode pairing",
    ipPort: "Alamat IP & Port",
    pairDialogTitle: "Sambungkan dengan perangkat",
    pairingCode: "Kode pairing Wi‑Fi",
    phoneTitle: "Pasangkan dengan kode",
    phonePair: "Pasangkan",
    port5555: "Port 5555 terbuka",
    connected: "Terhubung",
  },
  variantsTitle: "Menu di TV lain",
  variants: [
    {
      name: "Google TV",
      body: "Setelan → Sistem → Tentang → klik Build OS Android TV 7 kali. Opsi developer lalu ada di Setelan → Sistem.",
    },
    {
      name: "STB / Android box",
      body: "Setelan → Tentang (atau Info perangkat) → klik Nomor build 7 kali. Opsi developer muncul di Setelan atau Setelan → Sistem.",
    },
  ],
  wireless: {
    title: "Android TV 11–14: Debugging nirkabel",
    intro:
      "Banyak Android TV 11–14 tidak punya Debugging jaringan. Pakai Debugging nirkabel dengan kode pairing, langsung dari HP (atau laptop Windows). Opsi developer harus sudah aktif (langkah 1–3).",
    stepOf: "Nirkabel {n} dari {total}",
    steps: [
      {
        title: "Nyalakan Debugging nirkabel",
        body: "Buka Opsi developer → Debugging nirkabel (Wireless debugging), lalu aktifkan. Bila TV bertanya, izinkan debugging di jaringan ini. HP dan TV harus di Wi‑Fi yang sama.",
      },
      {
        title: 'Buka "Sambungkan perangkat dengan kode pairing"',
        body: 'Layar Debugging nirkabel juga menampilkan "Alamat IP & Port": itu port koneksi. Installer biasanya menemukannya sendiri; catat untuk berjaga-jaga.',
      },
      {
        title: "Lihat kode dan IP & port pairing",
        body: "TV menampilkan 6 digit kode pairing Wi‑Fi dan IP & port pairing di bawahnya. Kode dan port berganti setiap kali layar ini dibuka, jadi biarkan tetap terbuka sampai pairing selesai.",
      },
      {
        title: "Masukkan di Qelvo Installer",
        body: "Di tab TV (atau langkah Hubungkan TV) pilih Pasangkan dengan kode. Ketik IP & port pairing, contoh 192.168.1.7:37145, dan 6 digit kode, lalu pilih Pasangkan.",
      },
      {
        title: "Installer membuka port 5555",
        body: 'Sesudah pairing installer mencari port koneksi (bila tidak ketemu, ketik "Alamat IP & Port" dari layar Debugging nirkabel), membuka port 5555 di TV, lalu langsung terhubung. Lanjutkan ke Pasang.',
      },
    ],
    note: 'Port 5555 tertutup lagi saat TV dinyalakan ulang, jadi selesaikan pemasangan sekaligus. Bila TV sempat menyala ulang: nyalakan lagi Debugging nirkabel bila mati, lalu pilih Pasangkan dengan kode → "Sudah dipasangkan? Hubungkan tanpa kode" dan ketik "Alamat IP & Port" dari layar Debugging nirkabel.',
  },
  afterTitle: "Setelah itu",
  afterBody:
    "Kembali ke Qelvo Installer, ketik IP TV di tab TV, lalu pilih Hubungkan. Siapkan remote TV: TV akan meminta izin debugging.",
};
